#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "skin/SkinBitmap.h"

namespace kt57::gui {

// Decodes skin images on a worker thread while the program starts, so the JPEG decoding of the
// windows shown first runs beside the rest of start-up instead of before it. The loader asks it
// for a file first (Take): a picture that is done is handed over, one being decoded is waited
// for, one not begun yet is left to the caller. Finish drops what nobody took.
class SkinImagePrefetch {
  public:
    // Starts decoding the files in this order (duplicates are decoded once).
    explicit SkinImagePrefetch(std::vector<std::string> paths);
    ~SkinImagePrefetch();
    SkinImagePrefetch(const SkinImagePrefetch&) = delete;
    SkinImagePrefetch& operator=(const SkinImagePrefetch&) = delete;

    struct Result {
        std::optional<SkinBitmap> image;  // none: missing or invalid (error says why, if invalid)
        std::string error;
    };
    // The decoded file when it was prefetched; none means the caller decodes it itself. Each
    // file is handed over once.
    std::optional<Result> Take(const std::string& path);
    // The worker stops after its current file; pictures nobody took are freed. Never waits.
    void Finish();

    // How many files were handed over decoded (tests, the start-up trace).
    int Handed() const;
    // Waits until the worker has gone through its list (tests).
    void WaitUntilIdle();

    // The state images of a skin in the order a window needs them (Normal, Hide, Disable, Down,
    // Over), as the skin loader names them; an INI file that cannot be read gives none.
    static std::vector<std::string> StateImagesOf(const std::string& folder,
                                                  const std::string& iniName,
                                                  bool normalOnly = false);

  private:
    enum class State { Queued, Decoding, Done, Gone };
    struct Entry {
        std::string path;
        State state = State::Queued;
        Result result;
    };
    void Run();

    mutable std::mutex mutex_;
    std::condition_variable done_;
    std::vector<Entry> entries_;
    bool stop_ = false;
    bool idle_ = false;  // the worker has ended
    int handed_ = 0;
    std::thread worker_;
};

}  // namespace kt57::gui
