#pragma once
// The stages of a download from the server into the store, for a breakdown
// of where its time goes (the download benchmark prints it).
#include <array>
#include <cstddef>
#include <string_view>

#include "base/stage_times.h"

namespace tw {

enum class DownloadStage : std::size_t {
    fetch,        // the server sending a batch (fetching thread)
    parse,        // parsing a fetched batch (fetching thread, over its parse threads)
    wait,         // the storing thread waiting for the next parsed batches
    rows,         // message rows
    search_rows,  // search rows, written out
    file_wait,    // the storing thread waiting for the files to be on disk
    commit,
    between,      // events and the check for queued changes after each batch
    count_
};

inline constexpr std::array<std::string_view, static_cast<std::size_t>(DownloadStage::count_)> download_stage_names{
    "fetch", "parse", "wait", "rows", "search rows", "file wait", "commit", "between"};

using DownloadStageTimes = StageTimes<DownloadStage, static_cast<std::size_t>(DownloadStage::count_)>;
using DownloadStageTimer = StageTimer<DownloadStageTimes, DownloadStage>;

}  // namespace tw
