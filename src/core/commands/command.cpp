/*
 * Expands the command list into two constant tables: one gives name and owner by id, the other
 * gives the registry its builders.
 */
#include "core/commands/command.h"

#include <array>

#include <nlohmann/json.hpp>

namespace commands {

namespace {

struct Info {
    std::string_view name;
    CommandOwner owner;
};

// Indexed by CommandId, so the kit's four rows must follow the program's in the order of the enum.
constexpr std::array kInfo = {
#define X(cmd, own) Info{pdf_viewer::cmd::kName, CommandOwner::own},
#include "core/commands/command_list.h"
#undef X
    Info{menu::Confirm::kName, CommandOwner::Kit},
    Info{menu::Cancel::kName, CommandOwner::Kit},
    Info{menu::SelectPrev::kName, CommandOwner::Kit},
    Info{menu::SelectNext::kName, CommandOwner::Kit},
};

template <class T>
Command build(const nlohmann::json&) {
    // The parameter is ignored; the result is always a default-constructed command.
    return Command(T{});
}

constexpr std::array kRegistry = {
#define X(cmd, own) CommandRecord{pdf_viewer::cmd::kName, pdf_viewer::cmd::kId, &build<pdf_viewer::cmd>},
#include "core/commands/command_list.h"
#undef X
};

// The registry leaves out the kit's commands, which kInfo includes.
static_assert(kRegistry.size() == kProgramCommandCount);

}  // namespace

CommandOwner owner_of(CommandId id) { return kInfo[static_cast<std::size_t>(id)].owner; }
std::string_view name_of(CommandId id) { return kInfo[static_cast<std::size_t>(id)].name; }

std::span<const CommandRecord> command_registry() { return kRegistry; }

}  // namespace commands
