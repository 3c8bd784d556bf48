#include "shellkit/main_thread.h"

#include <glib.h>

#include <exception>
#include <memory>
#include <utility>

#include "base/error.h"

namespace tw::shell {
namespace {

using Job = std::function<void()>;

gboolean run_job(gpointer data) {
    try {
        (*static_cast<Job*>(data))();
    } catch (const std::exception& e) {
        log_diagnostic(std::string("a main-thread job failed: ") + e.what());
    } catch (...) {
        log_diagnostic("a main-thread job failed");
    }
    return G_SOURCE_REMOVE;
}

void delete_job(gpointer data) { delete static_cast<Job*>(data); }

}  // namespace

void post_to_main_thread(std::function<void()> job) {
    // g_idle_add_full attaches to the default context, which is safe from
    // any thread and wakes the loop; g_main_context_invoke would instead run
    // the job right here when no other thread owns the context yet.
    auto owned = std::make_unique<Job>(std::move(job));
    g_idle_add_full(G_PRIORITY_DEFAULT, run_job, owned.release(), delete_job);
}

}  // namespace tw::shell
