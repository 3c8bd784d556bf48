/*
 * Runs single HTTPS requests through libcurl and keeps idle handles for reuse. perform_transfer
 * resets a handle, sets its options and blocks in curl_easy_perform, while the callbacks record in
 * a Progress what arrives and why they broke off. A transfer with a `piece` function is a stream
 * whose bytes are passed on at once; otherwise the body is gathered up to the limit. A callback
 * that breaks off makes libcurl report an error, so the flags in Progress are needed to tell a
 * wanted stop from a failure.
 */
#include "viewer/host_transfer.h"

#include <algorithm>
#include <mutex>

#include "base/ascii_text.h"
#include "base/white_space.h"

namespace tw::viewer::detail {
namespace {

using Clock = std::chrono::steady_clock;

// The time to open the TCP connection and finish the TLS handshake.
constexpr long connect_timeout_ms = 8000;
// Idle handles kept per client; more run at once only while busy.
constexpr std::size_t kept_idle_handles = 4;
// In lower case and with the colon, because the start of each header line is put in lower case
// before it is compared.
constexpr std::string_view file_name_header = "x-file-name:";

// What the callbacks gather while the transfer runs.
struct Progress {
    explicit Progress(const TransferSpec& transfer) : spec(transfer) {}

    // Only a reference: the spec must outlive the transfer.
    const TransferSpec& spec;
    HostAnswer answer;
    // Decides the kind of outcome: a HostAnswer once it is set, a RequestFailure before.
    bool head_done = false;
    bool stopped = false;
    bool silent = false;
    bool connected = false;
    // Moved on by header lines, body pieces and the finished handshake; on_progress measures the
    // silence from it.
    Clock::time_point last_byte = Clock::now();
};

bool cancelled(const Progress& progress) {
    return progress.spec.cancelled && progress.spec.cancelled();
}

// Room for the body the head declares, so that a long answer is not
// copied again at every doubling. A declared length is only a claim: the
// room is capped, and untouched room costs no memory.
void reserve_declared_body(Progress& progress, CURL* curl) {
    constexpr curl_off_t most = curl_off_t{64} << 20;
    curl_off_t declared = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) != CURLE_OK || declared <= 0) return;
    // A declared 200 MiB without a limit reserves 64 MiB, and the body grows from there as usual.
    // A declared 1 MiB under a limit of 64 KiB reserves 64 KiB.
    curl_off_t room = std::min(declared, most);
    if (progress.spec.body_limit) room = std::min(room, static_cast<curl_off_t>(*progress.spec.body_limit));
    progress.answer.body.reserve(static_cast<std::size_t>(room));
}

// The blank line after a final status's headers: the head is complete.
bool on_head_end(Progress& progress, CURL* curl) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return true;  // 100 Continue and the like: another head follows
    progress.head_done = true;
    progress.answer.status = static_cast<unsigned>(status);
    if (!progress.spec.piece) {
        reserve_declared_body(progress, curl);
        return true;
    }
    // The body of a refused stream is not wanted, so the transfer is cut off here. The status is
    // already stored, which lets stream_outcome report the refusal.
    if (status > 299) return false;
    if (progress.spec.opened && !progress.spec.opened()) progress.stopped = true;
    return !progress.stopped;
}

struct HeaderContext {
    Progress* progress;
    CURL* curl;
};

// libcurl hands over one whole header line per call. An answer other than the line's size aborts
// the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& context = *static_cast<HeaderContext*>(user);
    Progress& progress = *context.progress;
    const std::string_view line(data, size * count);
    progress.last_byte = Clock::now();
    // A status line begins a new head, so a file name from an earlier one, such as a 100 Continue,
    // is forgotten.
    if (line.starts_with("HTTP/")) progress.answer.file_name_header.reset();
    if (line == "\r\n" || line == "\n") return on_head_end(progress, context.curl) ? line.size() : 0;
    if (line.size() >= file_name_header.size() &&
        ascii_lowercase(line.substr(0, file_name_header.size())) == file_name_header)
        progress.answer.file_name_header = std::string(trim(line.substr(file_name_header.size())));
    return line.size();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& progress = *static_cast<Progress*>(user);
    const std::string_view piece(data, size * count);
    progress.last_byte = Clock::now();
    if (progress.spec.piece) {
        // The cancel question comes first, so a piece that arrives after the caller has given up
        // is not handed over.
        if (cancelled(progress) || !progress.spec.piece(piece)) progress.stopped = true;
        return progress.stopped ? 0 : piece.size();
    }
    const std::optional<std::size_t>& limit = progress.spec.body_limit;
    // A body of exactly the limit is still taken. With a limit of 65536, 65000 bytes gathered and
    // 1000 more make 66000, so the transfer ends and the flag tells readers to ignore the part
    // already stored.
    if (limit && progress.answer.body.size() + piece.size() > *limit) {
        progress.answer.body_too_large = true;
        return 0;
    }
    progress.answer.body.append(piece);
    return piece.size();
}

// Called about once a second while nothing arrives, and as data moves.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& progress = *static_cast<Progress*>(user);
    if (cancelled(progress)) progress.stopped = true;
    const auto& silence = progress.spec.silence;
    // Time spent connecting is not silence; the connect time-out covers it. An answer of 1 below
    // makes libcurl abort the transfer.
    if (silence && progress.connected && Clock::now() - progress.last_byte >= *silence) progress.silent = true;
    return progress.stopped || progress.silent ? 1 : 0;
}

// The connection is open and the handshake done: the silence starts here.
int on_connected(void* user, char*, char*, int, int) {
    // libcurl calls this just before it sends the request, on a reused connection as well, so
    // `connected` is also set when there was no new handshake.
    auto& progress = *static_cast<Progress*>(user);
    progress.connected = true;
    progress.last_byte = Clock::now();
    return CURL_PREREQFUNC_OK;
}

CURLcode on_ssl_ctx(CURL*, void* ssl_ctx, void* verifier) {
    static_cast<HostVerifier*>(verifier)->install(static_cast<SSL_CTX*>(ssl_ctx));
    return CURLE_OK;
}

// libcurl copies each string into the list, so the temporaries may go; CurlList then owns the
// list.
CurlList request_headers(const TransferSpec& spec) {
    curl_slist* list = nullptr;
    if (spec.token) list = curl_slist_append(list, ("Authorization: Bearer " + *spec.token).c_str());
    if (!spec.content_type.empty()) list = curl_slist_append(list, ("Content-Type: " + spec.content_type).c_str());
    return CurlList(list);
}

// Straight to the Host: no proxy of the system or the environment, HTTPS
// only, and the verifier instead of certificate authorities.
void set_common_options(RequestHandle& handle, const TransferSpec& spec) {
    CURL* curl = handle.curl.get();
    curl_easy_setopt(curl, CURLOPT_URL, spec.url.c_str());
    // Keeps libcurl from using signals for its time-outs, which would not suit a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_3) | CURL_SSLVERSION_MAX_TLSv1_3);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // The name in the certificate is not compared with the address, since the Host is known by its
    // fingerprint.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &on_ssl_ctx);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &handle.verifier);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(spec.timeout.count()));
    // libcurl writes into this buffer during the transfer, so it belongs to the handle and lives
    // as long.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, handle.error);
}

void set_method(CURL* curl, const TransferSpec& spec) {
    // GET is what libcurl does after a reset, so nothing needs to be set.
    if (spec.method == TransferSpec::Method::get) return;
    const std::string_view body = spec.body.value_or(std::string_view());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // The explicit length lets an uploaded file contain zero bytes. libcurl does not copy the
    // body, so the caller's bytes must stay in place until the transfer ends.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
}

void set_callbacks(CURL* curl, Progress& progress, HeaderContext& header) {
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &header);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &progress);
    // Progress calls are off by default; without them a cancel or a silence would go unnoticed
    // while no data comes.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &progress);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &on_connected);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &progress);
}

RequestFailure failure_of(CURLcode code, const RequestHandle& handle, bool silent) {
    RequestFailure failure;
    // For a silence libcurl reports only an abort by the callback; counting it as a time-out gives
    // the user the took-too-long text.
    failure.timed_out = code == CURLE_OPERATION_TIMEDOUT || silent;
    failure.description = curl_easy_strerror(code);
    if (handle.error[0] != '\0') failure.description += std::string(": ") + handle.error;
    if (silent) failure.description += ": nothing arrived for too long";
    // The marker transport_error_text looks for.
    if (handle.verifier.refused()) failure.description += ": the Host's certificate changed";
    return failure;
}

}  // namespace

RequestHandle::RequestHandle(std::shared_ptr<const TrustMode> trust)
    : curl((init_curl_once(), curl_easy_init())), verifier(std::move(trust)) {
    // curl_easy_init answers null when it fails, so a handle that was built always has a usable
    // `curl`.
    if (!curl) throw std::bad_alloc();
}

std::unique_ptr<RequestHandle> HandlePool::take() {
    {
        // The lock covers only the idle list; a new handle is made after it is released, so other
        // requests need not wait for that.
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            // The handle given back last is taken first, as its connection is the likeliest to be
            // still open.
            std::unique_ptr<RequestHandle> handle = std::move(idle_.back());
            idle_.pop_back();
            return handle;
        }
    }
    return std::make_unique<RequestHandle>(trust_);
}

void HandlePool::give_back(std::unique_ptr<RequestHandle> handle) {
    std::lock_guard lock(mutex_);
    // When four are idle already, the handle is destroyed together with its connections. After six
    // requests at once, four handles stay and two go.
    if (idle_.size() < kept_idle_handles) idle_.push_back(std::move(handle));
}

TransferEnd perform_transfer(RequestHandle& handle, const TransferSpec& spec) {
    CURL* curl = handle.curl.get();
    curl_easy_reset(curl);  // the options; its connections and sessions stay
    // What an earlier transfer left in the handle must not appear in this one's failure text.
    handle.error[0] = '\0';
    handle.verifier.reset();
    // libcurl keeps pointers to `progress`, `header` and `headers`, so all three must live until
    // curl_easy_perform returns.
    Progress progress(spec);
    HeaderContext header{&progress, curl};
    const CurlList headers = request_headers(spec);
    set_common_options(handle, spec);
    set_method(curl, spec);
    set_callbacks(curl, progress, header);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    const CURLcode code = curl_easy_perform(curl);

    TransferEnd end;
    end.stopped = progress.stopped;
    end.silent = progress.silent;
    end.complete = code == CURLE_OK;
    // Without a head there is no status to report. A stop while connecting ends here too, with
    // end.stopped telling it from a real failure.
    if (!progress.head_done) {
        end.outcome = failure_of(code, handle, progress.silent);
        return end;
    }
    // A body over the limit and a stop by the caller were broken off on purpose, so libcurl's
    // error is not recorded as a failure of the body. A silence is recorded, as a time-out.
    if (code != CURLE_OK && !progress.answer.body_too_large && !progress.stopped)
        progress.answer.body_failure = failure_of(code, handle, progress.silent);
    end.outcome = std::move(progress.answer);
    return end;
}

}  // namespace tw::viewer::detail
