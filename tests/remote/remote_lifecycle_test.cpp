// The remote access server's life: settings applied by a start, a stop that
// waits until the port is free again, the exact texts of a failed start
// kept for the status, the certificate renewed under the running server,
// and the status as the page reads it. A real encrypted store, the real
// listener on 0.0.0.0 and a real TLS client.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/thread_pool.hpp>
#include <fstream>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "remote/host_addresses.h"
#include "remote/remote_devices.h"
#include "remote/remote_lifecycle.h"
#include "remote/remote_settings.h"
#include "remote/remote_state.h"
#include "remote/remote_status.h"
#include "remote/server_certificate.h"
#include "store/db/query.h"
#include "store/db_test_support.h"
#include "sync/sync_manager.h"
#include "tls_probe.h"

namespace tw::remote {
namespace {

namespace fs = std::filesystem;
using records::RemoteDevice;
using records::RemoteStatus;
using test::error_of;
using test::served_fingerprint;

// Runs the remote access server through starts, stops, failures and renewals, and compares three
// views of it: the collected status, the files in the data folder, and what a TLS client is
// served. Most tests save settings and start through apply(), which gives the error text or an
// empty string. A start reads the saved settings, so it also serves to stop the server when they
// say off. The store, the RemoteState and the thread pool belong to the fixture and are shared by
// all of a test's calls.
std::string in_use_text(std::uint16_t port) {
    return "Port " + std::to_string(port) + " is already in use by another program. Choose another port.";
}

class RemoteLifecycleTest : public test::DbTest {
protected:
    // The RemoteState comes first because the AppState is built around it. Both the fixture and
    // the AppState then hold it, so the tests can look at the server directly through remote_.
    void SetUp() override {
        DbTest::SetUp();
        remote_ = std::make_shared<RemoteState>(std::make_shared<EventHub>(), pool_.get_executor(),
                                                signed_out_handlers());
        sync::SyncContext context{db_path(), data_dir(), [](const std::string&, const nlohmann::ordered_json&) {},
                                  std::make_shared<sync::SyncStatusTable>(), nullptr};
        app_ = std::make_shared<state::AppState>(
            data_dir(), sync::sync_manager_new(std::move(context)),
            store::db::open_database(db_path(), store::db::commands_cache_kib), remote_);
    }

    void TearDown() override {
        // The AppState shares ownership of the RemoteState, so it has to go first for the next
        // reset to be able to release the server. The pool is joined after that, since join()
        // waits for outstanding work.
        app_.reset();
        remote_.reset();  // stops a server still running
        pool_.join();
        DbTest::TearDown();
    }

    void configure(std::uint16_t port, bool enabled, bool lan_only = true) {
        // The lock on the store ends with this function, so apply() holds nothing when it goes on
        // to start the server.
        auto db = app_->db.lock();
        save_remote_settings(*db, {.port = port, .enabled = enabled, .lan_only = lan_only});
    }

    // Saves the settings and applies them, as the page's command does.
    std::string apply(std::uint16_t port, bool enabled) {
        configure(port, enabled);
        return error_of([&] { start_remote_server(*app_); });
    }

    RemoteStatus status() { return collect_remote_status(*app_); }

    fs::path cert_file() const { return data_dir() / "remote" / "cert.der"; }

    // Declared before the objects that use its executor, so it is destroyed after them.
    boost::asio::thread_pool pool_{3};
    std::shared_ptr<RemoteState> remote_;
    std::shared_ptr<state::AppState> app_;
};

TEST_F(RemoteLifecycleTest, WithoutSettingsTheStatusShowsItOffOnTheDefaultPortAndMakesNoCertificate) {
    const RemoteStatus shown = status();
    EXPECT_FALSE(shown.enabled);
    EXPECT_FALSE(shown.running);
    EXPECT_EQ(shown.port, 47900);
    EXPECT_TRUE(shown.lan_only);
    EXPECT_EQ(shown.fingerprint, std::nullopt);
    EXPECT_EQ(shown.error, std::nullopt);
    EXPECT_EQ(shown.addresses, host_addresses());
    EXPECT_TRUE(shown.devices.empty());
    EXPECT_TRUE(shown.failures.empty());
    EXPECT_FALSE(fs::exists(cert_file()));
    // Starting with nothing saved is no error: the server is off by default and simply does not
    // run.
    EXPECT_EQ(error_of([&] { start_remote_server(*app_); }), "");
    EXPECT_EQ(remote_->running(), std::nullopt);
}

TEST_F(RemoteLifecycleTest, OnButNotRunningTheStatusMakesTheCertificateAndShowsItsFingerprint) {
    configure(test::free_port(), true);
    // Nothing has been started here, so it is the status call itself that creates the certificate
    // and key files.
    const RemoteStatus shown = status();
    EXPECT_TRUE(shown.enabled);
    EXPECT_FALSE(shown.running);
    ASSERT_TRUE(fs::exists(cert_file()));
    EXPECT_TRUE(fs::exists(data_dir() / "remote" / "key.tgx"));
    EXPECT_EQ(shown.fingerprint, load_remote_cert(data_dir()).fingerprint);
    // A second status must read the stored pair again and not make a new one, or the fingerprint
    // shown to the user would keep changing.
    EXPECT_EQ(status().fingerprint, shown.fingerprint);
}

TEST_F(RemoteLifecycleTest, OffAndOnAgainAtOnceOnTheSamePortNeverFindsItTakenByItself) {
    const std::uint16_t port = test::free_port();
    std::string fingerprint;
    // Each round binds the port the round before has just released, so a stop that returned too
    // early would show up as a port in use.
    for (int round = 0; round < 4; ++round) {
        ASSERT_EQ(apply(port, true), "") << "round " << round;
        const RemoteStatus on = status();
        EXPECT_TRUE(on.running);
        EXPECT_EQ(on.port, port);
        EXPECT_EQ(on.error, std::nullopt);
        ASSERT_TRUE(on.fingerprint.has_value());
        // The status and a real handshake must agree, because the fingerprint is what a user
        // compares.
        EXPECT_EQ(served_fingerprint(port), *on.fingerprint);
        if (round > 0) {
            EXPECT_EQ(*on.fingerprint, fingerprint) << "the certificate outlives a stop";
        }
        fingerprint = *on.fingerprint;

        // A viewer's connection open across the stop is ended by it.
        test::Probe viewer("hold", port);
        ASSERT_EQ(viewer.next_line(), "answered 200");
        // This goes through the same start call, which finds the settings off and stops the
        // server. It must not return before the port is closed and the viewer's connection ended.
        ASSERT_EQ(apply(port, false), "");
        EXPECT_EQ(viewer.next_line(), "closed");
        const RemoteStatus off = status();
        EXPECT_FALSE(off.running);
        EXPECT_FALSE(off.enabled);
        EXPECT_EQ(off.fingerprint, std::nullopt);
        EXPECT_TRUE(served_fingerprint(port).starts_with("refused: ")) << "nothing listens once it is off";
    }
    // A start while running restarts on the new settings at once.
    ASSERT_EQ(apply(port, true), "");
    const std::uint16_t other = test::free_port();
    // No stop comes in between. The start itself has to close the old port, open the new one and
    // keep the certificate.
    ASSERT_EQ(apply(other, true), "");
    EXPECT_EQ(status().port, other);
    EXPECT_TRUE(served_fingerprint(port).starts_with("refused: "));
    EXPECT_EQ(served_fingerprint(other), fingerprint);
}

TEST_F(RemoteLifecycleTest, APortTakenByAnotherProgramIsNamedInTheStatusUntilAFreeOneIsSaved) {
    // A port that is bound but not listening blocks the server as much as a listening one, and
    // both must give the same text.
    for (const bool listening : {true, false}) {
        test::BoundPort taken(listening);
        EXPECT_EQ(apply(taken.port(), true), in_use_text(taken.port()));
        const RemoteStatus failed = status();
        EXPECT_TRUE(failed.enabled);
        EXPECT_FALSE(failed.running);
        EXPECT_EQ(failed.port, taken.port());
        EXPECT_EQ(failed.error, in_use_text(taken.port()));
        // The certificate exists even though the start failed, so the status can show its
        // fingerprint beside the error.
        EXPECT_EQ(failed.fingerprint, load_remote_cert(data_dir()).fingerprint);

        const std::uint16_t free = test::free_port();
        EXPECT_EQ(apply(free, true), "");
        const RemoteStatus running = status();
        EXPECT_TRUE(running.running);
        EXPECT_EQ(running.error, std::nullopt);
        EXPECT_EQ(served_fingerprint(free), *running.fingerprint);
        // Leaves nothing running for the second round. The saved settings still say on, as this
        // call takes only the RemoteState.
        stop_remote_server(*remote_);
    }
}

// Capabilities belong to a thread: dropping this one leaves the rest of the
// test, and the server's pool, as privileged as they were.
void drop_low_port_privilege_of_this_thread() {
    // A process id of 0 means the calling thread. Version 3 of this interface spreads the
    // capability bits over two 32-bit words, hence the array of two.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
    // The current sets are read first and a single bit is cleared, so the thread's other
    // capabilities stay. The division picks the word and the remainder the bit: capability 10 is
    // bit 10 of word 0.
    data[CAP_NET_BIND_SERVICE / 32].effective &= ~(1U << (CAP_NET_BIND_SERVICE % 32));
    ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
}

int first_unprivileged_port() {
    std::ifstream in("/proc/sys/net/ipv4/ip_unprivileged_port_start");
    // The usual limit, which stays in place when the file cannot be opened, because a failed
    // stream does not write to the variable.
    int port = 1024;
    in >> port;
    return port;
}

TEST_F(RemoteLifecycleTest, ALowPortWithoutThePrivilegeNamesThePortAndTheSystemsReason) {
    constexpr std::uint16_t low_port = 1;
    // The system allows every port from this limit upwards, so with a limit of 0 or 1 the bind
    // would succeed and there would be nothing to see.
    if (first_unprivileged_port() <= low_port) GTEST_SKIP() << "this system lets anyone listen on every port";
    std::string failure;
    // Only this thread loses the privilege, so the expected refusal depends on the port being
    // bound on the thread that calls the start, not on one of the pool's. The text is read only
    // after join(), so it needs no lock.
    std::thread unprivileged([&] {
        drop_low_port_privilege_of_this_thread();
        failure = apply(low_port, true);
    });
    unprivileged.join();
    EXPECT_EQ(failure, "Could not listen on port 1: Permission denied");
    // The failure happened on a thread that has ended, yet its text is still there for a status
    // asked from another one.
    EXPECT_EQ(status().error, failure);
    EXPECT_FALSE(status().running);
}

TEST_F(RemoteLifecycleTest, TurningItOffClearsTheErrorOfAFailedStart) {
    test::BoundPort taken(true);
    EXPECT_EQ(apply(taken.port(), true), in_use_text(taken.port()));
    // The port is still taken at this point. With the settings off the start does not try to bind
    // it, so there is no new error and the old one is cleared.
    EXPECT_EQ(apply(taken.port(), false), "");
    EXPECT_EQ(status().error, std::nullopt);
}

TEST_F(RemoteLifecycleTest, RenewalServesANewCertificateOnTheSamePort) {
    const std::uint16_t port = test::free_port();
    ASSERT_EQ(apply(port, true), "");
    const std::string before = served_fingerprint(port);
    // The server keeps running on its port while the pair is replaced. The checks below want the
    // handshake, the status and the file on disk all to show the new certificate.
    ASSERT_EQ(error_of([&] { renew_certificate(*app_); }), "");
    const std::string after = served_fingerprint(port);
    EXPECT_NE(after, before);
    EXPECT_FALSE(after.starts_with("refused"));
    const RemoteStatus shown = status();
    EXPECT_TRUE(shown.running);
    EXPECT_EQ(shown.port, port);
    EXPECT_EQ(shown.fingerprint, after);
    EXPECT_EQ(load_remote_cert(data_dir()).fingerprint, after);
}

TEST_F(RemoteLifecycleTest, RenewalWhileOffRemovesTheCertificateForTheNextStartToReplace) {
    const std::uint16_t port = test::free_port();
    ASSERT_EQ(apply(port, true), "");
    const std::string before = *status().fingerprint;
    ASSERT_EQ(apply(port, false), "");
    // With no server to hand a new pair to, renewal only deletes the old one. The status does not
    // make another while the settings are off, so the next start does.
    ASSERT_EQ(error_of([&] { renew_certificate(*app_); }), "");
    EXPECT_FALSE(fs::exists(cert_file()));
    EXPECT_EQ(status().fingerprint, std::nullopt);
    ASSERT_EQ(apply(port, true), "");
    const std::string after = served_fingerprint(port);
    EXPECT_NE(after, before);
    EXPECT_EQ(status().fingerprint, after);
}

TEST_F(RemoteLifecycleTest, StartsStopsRenewalsAndStatusesFromManyThreadsNeverCollide) {
    const std::uint16_t port = test::free_port();
    // Saved once before the threads begin, so every start among them asks for the same port and
    // they compete for it.
    configure(port, true);
    std::vector<std::string> failures;
    std::mutex failures_mutex;
    auto keep_failure = [&](const std::string& what, const std::string& text) {
        if (text.empty()) return;
        std::lock_guard lock(failures_mutex);
        failures.push_back(what + ": " + text);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                // Shifting by the thread number gives the four threads different operations at the
                // same step. Thread 0 does start, renew, stop, status, start, while thread 1
                // begins with renew. In all there are five of each.
                switch ((t + i) % 4) {
                case 0: keep_failure("start", error_of([&] { start_remote_server(*app_); })); break;
                case 1: keep_failure("renew", error_of([&] { renew_certificate(*app_); })); break;
                case 2: stop_remote_server(*remote_); break;
                // An error kept in the status counts as a failure too, so a start that found the
                // port held by the server before it is noticed here as well.
                default: keep_failure("status", status().error.value_or("")); break;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<std::string>{});
    // The last operation to finish may have been a stop, so the server is started once more before
    // the final comparison.
    ASSERT_EQ(error_of([&] { start_remote_server(*app_); }), "");
    const RemoteStatus shown = status();
    EXPECT_EQ(served_fingerprint(port), *shown.fingerprint);
    // A renewal that overlapped a start could leave one pair on disk and another in use, which
    // this comparison would reveal.
    EXPECT_EQ(load_remote_cert(data_dir()).fingerprint, *shown.fingerprint)
        << "the files on disk are the pair being served";
}

TEST_F(RemoteLifecycleTest, RememberedDevicesAreListedOnceEachNewestFirstAndDisconnectForgetsThem) {
    const std::int64_t ann = add_account("ann@example.org");
    const std::int64_t bob = add_account("bob@example.org");
    const std::int64_t gone = add_account("gone@example.org");
    auto remember = [&](std::int64_t account, const std::string& device, const std::string& name,
                        std::int64_t seen, const std::string& address) {
        // Parameter 5 fills both the created and the last_seen column. The token hash is the
        // device followed by the account's id, so it differs between accounts that share a device.
        store::db::execute(db(),
                           "INSERT INTO remote_devices(account_id, device_id, token_hash, name, created, "
                           "last_seen, last_addr) VALUES(?1, ?2, ?3, ?4, ?5, ?5, ?6)",
                           {account, device, device + std::to_string(account), name, seen, address});
    };
    remember(ann, "laptop", "Ann's laptop", 100, "192.168.1.20");
    remember(bob, "laptop", "Laptop (older name)", 300, "10.0.0.7");
    remember(gone, "laptop", "Laptop", 900, "10.0.0.9");
    remember(bob, "phone", "Phone", 200, "10.0.0.8");
    remember(gone, "tablet", "Tablet", 950, "10.0.0.10");
    // This account has the newest rows, 900 for the laptop and 950 for the tablet. If they still
    // counted, the tablet would head the list and the laptop would carry another name and address.
    store::db::execute(db(), "DELETE FROM accounts WHERE id = ?1", {gone});

    // The two laptop rows become one entry. Its name, time and address come from the newer row,
    // seen at 300, and its accounts are ordered the same way, bob before ann at 100. The phone,
    // seen at 200, therefore comes second.
    EXPECT_EQ(status().devices, (std::vector<RemoteDevice>{
                                    {"laptop", "Laptop (older name)", {"bob@example.org", "ann@example.org"}, 300,
                                     "10.0.0.7", false, true},
                                    {"phone", "Phone", {"bob@example.org"}, 200, "10.0.0.8", false, true},
                                }));
    disconnect_device(*app_, "laptop");
    // A device nobody remembers is not an error and leaves the list as it is.
    disconnect_device(*app_, "never-seen");
    EXPECT_EQ(status().devices,
              (std::vector<RemoteDevice>{{"phone", "Phone", {"bob@example.org"}, 200, "10.0.0.8", false, true}}));
    // Looks at the table itself, since the list would look the same if the rows were only hidden.
    // Both accounts' rows for the laptop must be gone.
    EXPECT_EQ(store::db::query_one(db(), "SELECT count(*) FROM remote_devices WHERE device_id = 'laptop'", {},
                                   store::db::read_integer),
              0);
}

}  // namespace
}  // namespace tw::remote
