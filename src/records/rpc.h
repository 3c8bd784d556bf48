#pragma once
// The arguments of a remote call POST /v1/rpc/{cmd}, read from its body.
#include <span>
#include <string_view>
#include <variant>

#include "records/args.h"

namespace tw::records {

// The argument record of a call; monostate for the commands that take none.
using RpcArgs = std::variant<std::monostate, CreateFolder, FolderId, ListMessages, ViewPosition, Search, Id, SetFlag,
                             MoveMessages, MoveToRole, ComposePrepare, Draft, RenameFolder, Query, SetSetting>;

// The 21 commands the remote API runs, in the order of its list.
std::span<const std::string_view> rpc_commands();

// Reads the body of a call to `command`. An empty body counts as "{}"; any
// other body must be JSON, even for a command without arguments (a repeated
// key keeps its later value). Throws ReadError "Unknown request" for a command
// not in rpc_commands(), "Unexpected request" for a body that is not JSON and
// "Unexpected request: <reader's text>" for a record that does not read.
RpcArgs read_rpc_args(std::string_view command, std::string_view body);

}  // namespace tw::records
