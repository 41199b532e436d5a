# What each core folder may include, and so link; read by src/core/CMakeLists.txt
# (one library per folder) and by the layering test (tests/layers), which fails
# on any other include between core folders and on any Qt include in core.
#
#   folder          any header of that core folder; its library is linked
#   folder/file.h   that header only; the folder's library is linked unless the
#                   header has no source file beside it (header-only)
#   platform        src/platform (tarvok_platform)
#   json, pcre2     nlohmann-json, PCRE2 headers and libraries
#   qpdf            qpdf's headers and library
#   freetype        FreeType's headers and library
#   zlib            zlib's header and library
#   threads         the thread library (nothing to include)
#
# clang-format off
tarvok_layer(values)
tarvok_layer(util        platform)
tarvok_layer(config      util viewer/viewer_types.h platform json)
tarvok_layer(message_box config/app_config.h values platform)
tarvok_layer(i18n        config/json_tree.h message_box platform)
tarvok_layer(commands    json)
tarvok_layer(theme       platform json)
tarvok_layer(assets)
tarvok_layer(startup     util platform threads)
tarvok_layer(engine      values util platform pcre2 threads)
tarvok_layer(model       engine values util)
tarvok_layer(viewer      values util theme)
tarvok_layer(shell       config util i18n)
tarvok_layer(toolbar     commands config/app_config.h viewer/viewer_types.h)
tarvok_layer(editor      engine/records.h values util)
tarvok_layer(print       values engine util/paths.h platform threads qpdf freetype zlib)
tarvok_layer(settings    config/app_config.h viewer/viewer_types.h)
