/*
 * Sorts the outcome of a request into the Host's value or a HostError with a text for the user.
 * check_response parses the body, while check_response_text only checks it and hands the same text
 * on. Both look for a missing answer first, then a refusing status, then a body that broke off,
 * and only then read the value. transport_error_text chooses the wording for failures by a marker
 * in their description.
 */
#include "viewer/host_error.h"

#include <optional>
#include <utility>

#include "base/json_check.h"

namespace tw::viewer {
namespace {

// failure_of in host_transfer.cpp writes these words into its description; change both together,
// or a changed certificate will be reported as an unreachable Host.
constexpr std::string_view certificate_changed_marker = "certificate changed";
constexpr std::string_view certificate_changed_text =
    "The Host's certificate has changed. If someone made a new one on the Host, disconnect and connect again to "
    "check the new fingerprint. Otherwise something may be pretending to be your Host.";
constexpr std::string_view too_slow_text = "The Host took too long to answer.";
constexpr std::string_view unreachable_text =
    "The Host cannot be reached. Check that Tanglewick is running there and that this computer is on the same "
    "network.";
constexpr std::string_view refused_text = "The Host refused that";

nlohmann::ordered_json body_value(const HostAnswer& answer) {
    if (answer.body_too_large) return nullptr;
    // Parsing without exceptions: an empty or malformed body comes back as discarded and is turned
    // into null.
    auto value = nlohmann::ordered_json::parse(answer.body, nullptr, false);
    return value.is_discarded() ? nlohmann::ordered_json() : value;
}

bool successful(const HostAnswer& answer) { return answer.status >= 200 && answer.status <= 299; }

// A value made of part of a body would be taken for the whole one.
std::optional<HostError> broken_off(const HostAnswer& answer) {
    if (!answer.body_failure) return std::nullopt;
    return HostError(Transport{transport_error_text(*answer.body_failure)});
}

// A 401 with the error "signed-out" becomes SignedOut; a 401 with another text stays Rejected with
// that text. A body without an `error` string, such as an HTML page with status 500, gets the
// general text.
HostError refusal(const HostAnswer& answer) {
    const nlohmann::ordered_json value = body_value(answer);
    const auto error = value.is_object() ? value.find("error") : value.end();
    // The object check comes first because `error` may be looked into only when it was found in an
    // object.
    const bool has_text = value.is_object() && error != value.end() && error->is_string();
    if (answer.status == 401 && has_text && error->get_ref<const std::string&>() == "signed-out")
        return HostError(SignedOut{});
    return HostError(Rejected{static_cast<std::uint16_t>(answer.status),
                              has_text ? error->get<std::string>() : std::string(refused_text)});
}

JsonResult read_answer(const HostAnswer& answer) {
    // The status goes before the broken body, so a refusal keeps its status even when its body was
    // cut short.
    if (!successful(answer)) return refusal(answer);
    if (std::optional<HostError> broken = broken_off(answer)) return std::move(*broken);
    return body_value(answer);
}

JsonTextResult read_answer_text(HostAnswer answer) {
    if (!successful(answer)) return refusal(answer);
    if (std::optional<HostError> broken = broken_off(answer)) return std::move(*broken);
    // The caller hands this text on as JSON, so it must be valid even when the body is not: "null"
    // stands in.
    if (answer.body_too_large || !is_json_value(answer.body)) return JsonText{"null"};
    return JsonText{std::move(answer.body)};
}

}  // namespace

std::string HostError::text() const {
    struct Text {
        std::string operator()(const SignedOut&) const { return "signed-out"; }
        std::string operator()(const Rejected& rejected) const { return rejected.text; }
        std::string operator()(const Transport& transport) const { return transport.text; }
    };
    // A new kind will not compile until Text has an operator for it.
    return std::visit(Text{}, kind_);
}

JsonResult check_response(const RequestOutcome& outcome) {
    if (const auto* failure = std::get_if<RequestFailure>(&outcome))
        return HostError(Transport{transport_error_text(*failure)});
    return read_answer(std::get<HostAnswer>(outcome));
}

// Taken by value so that a long body can be moved into the result without a copy.
JsonTextResult check_response_text(RequestOutcome outcome) {
    if (const auto* failure = std::get_if<RequestFailure>(&outcome))
        return HostError(Transport{transport_error_text(*failure)});
    return read_answer_text(std::move(std::get<HostAnswer>(outcome)));
}

std::string transport_error_text(const RequestFailure& failure) {
    // Checked before the time-out, so a refused certificate is named as such whatever else the
    // failure says.
    if (failure.description.find(certificate_changed_marker) != std::string::npos)
        return std::string(certificate_changed_text);
    return std::string(failure.timed_out ? too_slow_text : unreachable_text);
}

}  // namespace tw::viewer
