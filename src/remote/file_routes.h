#pragma once
// The routes that move files between a viewer and this computer: a
// message's attachment down, a file to attach up. The session checks run on
// the request's task; every file and database step on the blocking pool.
#include <cstdint>
#include <memory>

#include "remote/routes.h"
#include "remote/rpc_route.h"
#include "state/app_state.h"

namespace tw::remote {

// GET /v1/attachment/{id}/{index}: 200 with the attachment's bytes as
// application/octet-stream (whatever its type) and its cleaned name,
// percent-encoded, in x-file-name; 401 "signed-out" without a live session;
// 400 with attachment_data's text (outside the session's accounts, gone,
// unreadable, no such attachment); 500 "The Host hit a problem" when the
// blocking work fails otherwise. Never blocks or throws.
void handle_attachment(std::shared_ptr<state::AppState> state, const BlockingPool& blocking, Request request,
                       Responder respond);

// POST /v1/upload?name=: counts `length` against the session's upload total
// before any body byte is read (401 "signed-out", 413 "That is more than can
// be attached in one session. Disconnect and connect again."), then seals
// the body piece by piece into a new folder of the session's upload folder
// under the cleaned name. Its reply is 200 with the AttachIn {path, name,
// size}, the path then attachable by the session; a failed write answers
// 500 "Could not keep the file: {}". A body that fails or is cut off leaves
// neither file nor folder. Never blocks or throws.
BodyStart open_upload(std::shared_ptr<state::AppState> state, const BlockingPool& blocking, const Request& request,
                      std::uint64_t length);

}  // namespace tw::remote
