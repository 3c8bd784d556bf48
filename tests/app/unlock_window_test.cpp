// The program's part of the unlock flow against a recording shell: the
// unlock window opened in the state asked, and quitting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/unlock_window.h"
#include "base/error.h"
#include "store/unlock_state.h"

namespace tw::app {
namespace {

// A shell that opens nothing writes each requested window down as one line of text and each quit
// as an exit code, so the results can be compared with no display. The test opens the window in
// both states, makes the shell throw to see that the error comes through, then quits. The state
// asked for never reaches the shell; it is read back from the store, which both calls share.
class RecordingShell : public StartShell {
public:
    std::filesystem::path data_dir() const override { return "/nowhere"; }
    void post_finish_unlock(store::FinishUnlockReply reply) override { reply.set_value(std::nullopt); }
    void open_window(const shell::WindowSpec& window) override {
        if (refuse_window) throw Error("the window could not be built");
        windows.push_back(window.label + " " + window.page + " " + window.title + " " +
                          std::to_string(window.width) + "x" + std::to_string(window.height) + " min " +
                          std::to_string(window.min_width) + "x" + std::to_string(window.min_height));
    }
    void quit(int exit_code) override { exit_codes.push_back(exit_code); }

    bool refuse_window = false;
    std::vector<std::string> windows;
    std::vector<int> exit_codes;
};

TEST(UnlockWindow, OpensInTheStateAsked) {
    RecordingShell shell;
    for (bool encrypting : {true, false}) {
        open_unlock_window(shell, encrypting);
        EXPECT_EQ(store::unlock_state(), encrypting ? "encrypting" : "unlock");
    }
    // Both calls record the same line, since only the store's state tells them apart. The sizes
    // read 0x0 when the window has no minimum.
    EXPECT_EQ(shell.windows,
              std::vector<std::string>(2, "unlock index.html?view=unlock Tanglewick 560x620 min 0x0"));
    shell.refuse_window = true;
    EXPECT_THROW(open_unlock_window(shell, false), Error);
    exit_app(shell);
    EXPECT_EQ(shell.exit_codes, std::vector<int>{0});
    store::set_unlock_state("");
}

}  // namespace
}  // namespace tw::app
