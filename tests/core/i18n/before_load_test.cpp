#include <gtest/gtest.h>

#include "core/i18n/translations.h"

// A binary of its own, so that no other test has loaded a table first.
TEST(TranslationsBeforeLoad, KeysShowThemselves) {
    EXPECT_EQ(translations::t("message_box.ok"), "message_box.ok");
    EXPECT_TRUE(translations::available_locales().empty());
    EXPECT_EQ(translated_message_box_labels().ok, "message_box.ok");
    translations::set_locale("en");
    EXPECT_EQ(translations::t("locale.language_name"), "locale.language_name");
}
