/*
 * Serves attachment downloads and takes in uploads for signed-in sessions, with the file work
 * handed to the blocking pool. A download checks the token, then reads the attachment in a pool
 * task under that session's accounts. For an upload, open_upload checks the token and the
 * announced length, UploadSink writes the pieces as they come, and finish() commits the file and
 * records its path with the session. The sink and its tasks share one UploadFile, which removes
 * its folder when the last of them lets go, unless the file was committed.
 */
#include "remote/file_routes.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "base/error.h"
#include "base/percent_encoding.h"
#include "base/random.h"
#include "base/utf8.h"
#include "content/names/attachment_names.h"
#include "records/codec.h"
#include "records/draft.h"
#include "remote/blocking_answer.h"
#include "remote/remote_state.h"
#include "remote/replies.h"
#include "remote/upload_dirs.h"
#include "service/attachment_data.h"
#include "store/file_io.h"
#include "store/staging_files.h"

namespace tw::remote {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUploadTotalText =
    "That is more than can be attached in one session. Disconnect and connect again.";
// A file-name component's limit, less the ".tmp" of the name it is written
// under until it is whole.
constexpr std::size_t kStoredNameBytes = 255 - 4;

SessionTable& sessions_of(state::AppState& state) { return state.remote->sessions; }

// Takes the bytes over: a copy of a large attachment costs as much again in
// fresh memory.
Reply attachment_reply(content::AttachmentContent attachment) {
    Reply reply;
    reply.content_type = "application/octet-stream";
    reply.headers.add("x-file-name", encode_file_name_header(sanitize_attachment_name(attachment.name)));
    reply.body = std::move(attachment.data);
    return reply;
}

Reply could_not_keep(std::string_view why) { return error_reply(500, "Could not keep the file: " + std::string(why)); }

// The cleaned name, cut so that the name it is written under fits too.
std::string stored_name(std::string_view asked) {
    const std::string clean = sanitize_attachment_name(asked);
    // The limit is 255 - 4 = 251 bytes, so the name with ".tmp" added comes to 255 at most.
    return std::string(utf8::cut_at_boundary(clean, kStoredNameBytes));
}

// One upload's file in its own new folder, made at the first write. Only
// one step at a time touches it (the connection waits for each). Whatever
// is not committed goes when it does, folder and all.
class UploadFile {
public:
    // Touches no disk yet, so an upload dropped before its first write has nothing to remove.
    UploadFile(fs::path data_dir, SessionId session, std::string name)
        : data_dir_(std::move(data_dir)), session_(std::move(session)), name_(std::move(name)) {}
    UploadFile(const UploadFile&) = delete;
    UploadFile& operator=(const UploadFile&) = delete;
    ~UploadFile() {
        // The writer goes before the folder is removed, so it is no longer at work on a file in
        // there.
        writer_.reset();
        if (committed_ || folder_.empty()) return;
        // With an error_code, remove_all reports a failed removal instead of throwing out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    void write(std::string_view piece) {
        open_once();
        writer_->write(piece);
        // Counted after the write, so a piece that failed is not part of the size.
        size_ += piece.size();
    }

    // The file in place: its canonical path.
    fs::path commit() {
        // For an empty upload no write has come before, so the file is made here, with size 0.
        open_once();
        writer_->commit();
        // Set only after the writer has committed; if that throws, the destructor still takes the
        // folder away.
        committed_ = true;
        return fs::canonical(folder_ / name_);
    }

    // Takes the committed file and its folder away again.
    void withdraw() { committed_ = false; }

    const std::string& name() const { return name_; }
    std::uint64_t size() const { return size_; }

private:
    void open_once() {
        if (writer_) return;
        // A new folder for each upload lets two files of the same name stand side by side under
        // their own names. The path is set before the folder is made, so the destructor also
        // clears up after a creation that fails halfway.
        folder_ = session_upload_dir(data_dir_, session_) / new_uuid_text();
        store::create_private_directories(folder_);
        writer_.emplace(data_dir_, folder_ / name_);
    }

    const fs::path data_dir_;
    const SessionId session_;
    const std::string name_;
    fs::path folder_;
    std::optional<store::SealedFileWriter> writer_;
    std::uint64_t size_ = 0;
    bool committed_ = false;
};

// Passes the body's pieces to the file on the pool and reports each through `kept`: nothing when
// it was written, an error reply when it was not.
class UploadSink final : public BodySink {
public:
    UploadSink(std::shared_ptr<state::AppState> state, BlockingPool blocking, std::string token,
               std::shared_ptr<UploadFile> file)
        : state_(std::move(state)), blocking_(std::move(blocking)), token_(std::move(token)), file_(std::move(file)) {}

    void write(std::string piece, Kept kept) override {
        // Captures the file itself rather than the sink, so the task does not depend on the sink's
        // lifetime. `kept` is copied, not moved, because the handler below needs it if the pool
        // throws.
        auto task = [file = file_, piece = std::move(piece), kept]() {
            try {
                file->write(piece);
                kept(std::nullopt);
            } catch (const Error& error) {
                // An Error's own message goes to the viewer; other exceptions are logged, and the
                // viewer gets a fixed text.
                kept(could_not_keep(error.message()));
            } catch (const std::exception& error) {
                log_diagnostic(std::string("remote upload failed: ") + error.what());
                kept(error_reply(500, kHostProblemText));
            }
        };
        try {
            blocking_(std::move(task));
        } catch (const std::exception& error) {
            log_diagnostic(std::string("remote upload not started: ") + error.what());
            kept(error_reply(500, kHostProblemText));
        }
    }

    void finish(Responder respond) override {
        answer_from_pool(blocking_, "remote upload", std::move(respond),
                     [state = state_, token = token_, file = file_]() -> Reply {
                         fs::path path;
                         try {
                             path = file->commit();
                         } catch (const Error& error) {
                             return could_not_keep(error.message());
                         }
                         // The session may have ended while the body came in, so the token is
                         // checked again here. The canonical path exists only once the file is in
                         // place, which is why the commit comes first. On a refusal withdraw()
                         // just clears the flag, and the folder goes with the last reference to
                         // the file.
                         if (!sessions_of(*state).check_add_upload(token, path)) {
                             // Nobody can attach it any more.
                             file->withdraw();
                             return error_reply(401, "signed-out");
                         }
                         // Reports the name as stored and the bytes actually written, not the name
                         // asked for or the announced length.
                         const records::AttachIn reply{path.string(), file->name(), file->size()};
                         Reply ok;
                         ok.content_type = "application/json";
                         ok.body = records::write_compact(reply);
                         return ok;
                     });
    }

private:
    const std::shared_ptr<state::AppState> state_;
    const BlockingPool blocking_;
    const std::string token_;
    const std::shared_ptr<UploadFile> file_;
};

}  // namespace

void handle_attachment(std::shared_ptr<state::AppState> state, const BlockingPool& blocking, Request request,
                       Responder respond) {
    if (!request.token) return respond.answer(error_reply(401, "signed-out"));
    // Taken before the task is queued: the task keeps the accounts held at this moment, even if
    // they change while it waits.
    std::optional<AccountIds> accounts = sessions_of(*state).check_accounts(*request.token);
    if (!accounts) return respond.answer(error_reply(401, "signed-out"));
    answer_from_pool(blocking, "remote attachment", std::move(respond),
                 [state = std::move(state), scope = service::AccountScope(std::move(*accounts)),
                  id = request.attachment_id, index = request.attachment_index]() -> Reply {
                     try {
                         return attachment_reply(service::attachment_data(*state, scope, id, index));
                     } catch (const Error& error) {
                         return error_reply(400, error.message());
                     }
                 });
}

BodyStart open_upload(std::shared_ptr<state::AppState> state, const BlockingPool& blocking, const Request& request,
                      std::uint64_t length) {
    if (!request.token) return error_reply(401, "signed-out");
    // The announced length is judged before a sink exists, so a refused upload creates no folder.
    const UploadGrant grant = sessions_of(*state).check_upload_size(*request.token, length);
    if (grant.kind == UploadGrant::Kind::no_session) return error_reply(401, "signed-out");
    if (grant.kind == UploadGrant::Kind::over_limit) return error_reply(413, kUploadTotalText);
    // Made before the return below moves `state` away, as it reads the data folder from it. The
    // grant's id is used only after both refusals are ruled out.
    auto file = std::make_shared<UploadFile>(state->data_dir, *grant.id, stored_name(request.upload_name));
    return std::make_shared<UploadSink>(std::move(state), blocking, *request.token, std::move(file));
}

}  // namespace tw::remote
