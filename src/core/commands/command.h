#pragma once
// The program's commands: unit types in the namespace pdf_viewer, each with a
// run-time identity, and a small value type that carries any of them while a
// key binding, a handler lookup or a key map row holds it.

#include <cstdint>
#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace commands {

enum class CommandId : std::uint8_t {
#define X(name, owner) name,
#include "core/commands/command_list.h"
#undef X
    // The UI kit's popup-menu commands (bound under PopupMenu).
    MenuConfirm,
    MenuCancel,
    MenuSelectPrev,
    MenuSelectNext,
};

inline constexpr std::size_t kProgramCommandCount = static_cast<std::size_t>(CommandId::MenuConfirm);

// Which view answers a command.
enum class CommandOwner { Viewer, Tabs, PageEditor, Lists, Kit };

CommandOwner owner_of(CommandId id);
std::string_view name_of(CommandId id);

class Command;

template <class T>
concept CommandType = requires {
    { T::kId } -> std::convertible_to<CommandId>;
    { T::kName } -> std::convertible_to<std::string_view>;
};

// A command value. Values are equal exactly when their types are.
class Command {
public:
    template <CommandType T>
    Command(const T& cmd) : id_(T::kId), secondary_(secondary_of(cmd)) {}  // NOLINT: implicit on purpose

    CommandId type_id() const { return id_; }
    Command clone() const { return *this; }
    std::string_view name() const { return name_of(id_); }
    // The kit's confirm command asks for an item's secondary action; no other command has fields.
    bool secondary() const { return secondary_; }

    template <CommandType T>
    bool is() const { return id_ == T::kId; }

    friend bool operator==(const Command& a, const Command& b) { return a.id_ == b.id_; }

    static Command from_id(CommandId id) { return Command(id); }

private:
    explicit Command(CommandId id) : id_(id) {}
    template <class T>
    static bool secondary_of(const T& cmd) {
        if constexpr (requires { cmd.secondary; }) return cmd.secondary;
        else return false;
    }

    CommandId id_;
    bool secondary_ = false;
};

// What the command registry keeps of each program command.
struct CommandRecord {
    std::string_view name;
    CommandId id;
    // Makes the command from a parameter value, which it never reads.
    Command (*build)(const nlohmann::json& parameter);
};

// The 91 program commands, in declaration order.
std::span<const CommandRecord> command_registry();

}  // namespace commands

namespace pdf_viewer {
#define X(cmd, owner)                                                                   \
    struct cmd {                                                                        \
        static constexpr commands::CommandId kId = commands::CommandId::cmd;            \
        static constexpr std::string_view kName = "pdf_viewer::" #cmd;                  \
        friend bool operator==(const cmd&, const cmd&) { return true; }                \
    };
#include "core/commands/command_list.h"
#undef X
}  // namespace pdf_viewer

// The UI kit's popup-menu commands.
namespace menu {
struct Confirm {
    static constexpr commands::CommandId kId = commands::CommandId::MenuConfirm;
    static constexpr std::string_view kName = "menu::Confirm";
    bool secondary = false;
};
struct Cancel {
    static constexpr commands::CommandId kId = commands::CommandId::MenuCancel;
    static constexpr std::string_view kName = "menu::Cancel";
};
struct SelectPrev {
    static constexpr commands::CommandId kId = commands::CommandId::MenuSelectPrev;
    static constexpr std::string_view kName = "menu::SelectPrev";
};
struct SelectNext {
    static constexpr commands::CommandId kId = commands::CommandId::MenuSelectNext;
    static constexpr std::string_view kName = "menu::SelectNext";
};
}  // namespace menu
