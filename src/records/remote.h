#pragma once
// The remote viewer's requests that are not mail commands (read only), and
// the state of remote access as the desktop page shows it (written only).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/record.h"

namespace tw::records {

struct LoginReq {
    std::string email;
    std::string password;
    std::string device_id;    // at most 256 bytes: the server refuses a longer one
    std::string device_name;  // at most 256 bytes: the server refuses a longer one
    bool remember = false;

    bool operator==(const LoginReq&) const = default;
};

struct ResumeReq {
    std::string device_id;
    std::string device_name;
    std::vector<std::string> tokens;  // read whole; the server tries the first 32

    bool operator==(const ResumeReq&) const = default;
};

struct LogoutReq {
    bool forget = false;  // forget the device, not only this session

    bool operator==(const LogoutReq&) const = default;
};

struct UploadQuery {
    std::string name;  // as the viewer sent it; cleaned before use

    bool operator==(const UploadQuery&) const = default;
};

struct HostAddress {
    std::string address;  // IPv4
    std::string name;     // the network interface

    bool operator==(const HostAddress&) const = default;
};

struct RemoteDevice {
    std::string device_id;
    std::string name;
    std::vector<std::string> accounts;  // addresses the device may reach
    std::int64_t last_seen = 0;
    std::string address;
    bool connected = false;
    bool remembered = false;

    bool operator==(const RemoteDevice&) const = default;
};

struct FailedSignIn {
    std::int64_t at = 0;
    std::string addr;
    std::string email;

    bool operator==(const FailedSignIn&) const = default;
};

struct RemoteStatus {
    bool enabled = false;
    bool running = false;
    std::uint16_t port = 0;  // the running server's, else the configured one
    bool lan_only = false;
    std::optional<std::string> fingerprint;
    std::optional<std::string> error;  // why the server last failed to start
    std::vector<HostAddress> addresses;
    std::vector<RemoteDevice> devices;
    std::vector<FailedSignIn> failures;  // newest first

    bool operator==(const RemoteStatus&) const = default;
};

// Reads the query of an upload request ("name=…&…", without the "?"): names
// and values are form-decoded ("+" is a space, "%XX" a byte). Throws
// ReadError "duplicate field `name`" or "missing field `name`".
UploadQuery read_upload_query(std::string_view query);

template <>
struct Record<LoginReq> {
    static constexpr std::string_view name = "LoginReq";
    static constexpr Travel travel = Travel::read;
    static constexpr auto fields = std::tuple{
        field("email", &LoginReq::email),
        field("password", &LoginReq::password),
        field("device_id", &LoginReq::device_id),
        field("device_name", &LoginReq::device_name),
        defaulted("remember", &LoginReq::remember),
    };
};

template <>
struct Record<ResumeReq> {
    static constexpr std::string_view name = "ResumeReq";
    static constexpr Travel travel = Travel::read;
    static constexpr auto fields = std::tuple{
        field("device_id", &ResumeReq::device_id),
        field("device_name", &ResumeReq::device_name),
        field("tokens", &ResumeReq::tokens),
    };
};

template <>
struct Record<LogoutReq> {
    static constexpr std::string_view name = "LogoutReq";
    static constexpr Travel travel = Travel::read;
    static constexpr auto fields = std::tuple{defaulted("forget", &LogoutReq::forget)};
};

template <>
struct Record<UploadQuery> {
    static constexpr std::string_view name = "UploadQuery";
    static constexpr Travel travel = Travel::read;
    static constexpr auto fields = std::tuple{field("name", &UploadQuery::name)};
};

template <>
struct Record<HostAddress> {
    static constexpr std::string_view name = "HostAddress";
    static constexpr Travel travel = Travel::write;
    static constexpr auto fields = std::tuple{
        field("address", &HostAddress::address),
        field("name", &HostAddress::name),
    };
};

template <>
struct Record<RemoteDevice> {
    static constexpr std::string_view name = "RemoteDevice";
    static constexpr Travel travel = Travel::write;
    static constexpr auto fields = std::tuple{
        field("device_id", &RemoteDevice::device_id),
        field("name", &RemoteDevice::name),
        field("accounts", &RemoteDevice::accounts),
        field("last_seen", &RemoteDevice::last_seen),
        field("address", &RemoteDevice::address),
        field("connected", &RemoteDevice::connected),
        field("remembered", &RemoteDevice::remembered),
    };
};

template <>
struct Record<FailedSignIn> {
    static constexpr std::string_view name = "FailedSignIn";
    static constexpr Travel travel = Travel::write;
    static constexpr auto fields = std::tuple{
        field("at", &FailedSignIn::at),
        field("addr", &FailedSignIn::addr),
        field("email", &FailedSignIn::email),
    };
};

template <>
struct Record<RemoteStatus> {
    static constexpr std::string_view name = "RemoteStatus";
    static constexpr Travel travel = Travel::write;
    static constexpr auto fields = std::tuple{
        field("enabled", &RemoteStatus::enabled),
        field("running", &RemoteStatus::running),
        field("port", &RemoteStatus::port),
        field("lan_only", &RemoteStatus::lan_only),
        field("fingerprint", &RemoteStatus::fingerprint),
        field("error", &RemoteStatus::error),
        field("addresses", &RemoteStatus::addresses),
        field("devices", &RemoteStatus::devices),
        field("failures", &RemoteStatus::failures),
    };
};

}  // namespace tw::records
