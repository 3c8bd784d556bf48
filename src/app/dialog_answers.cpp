/*
 * Binds the shared dialog-answers lookup to this program's own data folder variable and adds
 * nothing else.
 */
#include "app/dialog_answers.h"

#include "app/data_dir.h"

namespace tw::app {

std::optional<std::filesystem::path> dialog_answers_file(const Environment& environment, const TestHooks& hooks) {
    return shell::dialog_answers_file(environment, hooks, kDataDirVariable);
}

}  // namespace tw::app
