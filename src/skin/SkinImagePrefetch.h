#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "skin/SkinBitmap.h"

namespace kt57::gui {

// Decodes skin images on two worker threads while the program starts, so the JPEG decoding of the
// windows shown first runs beside the rest of start-up instead of before it. The loader asks it
// for a file first (Take): a picture that is done is handed over, one being decoded is waited
// for, one not begun yet is left to the caller. Finish drops what nobody took.
//
// It starts before the screen's scale is known, on the 1x files. Once the scale is known
// (UseScale), at 2 the files still to come are decoded in their @2x versions (HighDpiPath),
// which are the ones a window drawn at that scale reads; a file wanted at both scales (each
// window's Normal image: its 1x version gives the elements' sizes and sampled colours) gets its
// @2x version decoded right after it.
class SkinImagePrefetch {
  public:
    struct Request {
        std::string path;
        bool bothScales = false;  // read at 1x at every scale, and at 2x too when drawn there
    };
    // Starts decoding the files in this order (duplicates are decoded once; the first request of
    // a file decides whether it is wanted at both scales).
    explicit SkinImagePrefetch(std::vector<std::string> paths);
    explicit SkinImagePrefetch(std::vector<Request> requests);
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
    // The scale the windows are drawn at (1 or 2), told once it is known. At 2 the files not
    // decoded yet are decoded as @2x, those decoded at 1x already and only wanted at the scale
    // are freed and decoded again as @2x, and a file wanted at both scales is joined by its @2x
    // version. Called once; later calls and calls after Finish do nothing.
    void UseScale(int scale);

    // How many files were handed over decoded (tests, the start-up trace).
    int Handed() const;
    // Waits until the workers have gone through the list (tests).
    void WaitUntilIdle();

    // The state images of a skin in the order a window needs them (Normal, Hide, Disable, Down,
    // Over), as the skin loader names them; an INI file that cannot be read gives none.
    static std::vector<std::string> StateImagesOf(const std::string& folder,
                                                  const std::string& iniName,
                                                  bool normalOnly = false);

    // The scale a skin is drawn at for a device pixel ratio (as TSkin::CreateSkin decides).
    static int ScaleForRatio(double ratio) { return ratio >= 1.5 ? 2 : 1; }

  private:
    enum class State { Queued, Decoding, Done, Gone };
    struct Entry {
        std::string path;
        bool bothScales = false;
        double rank = 0;  // decoding order: the lowest queued rank comes next
        State state = State::Queued;
        bool unwanted = false;  // being decoded at a scale nobody draws at: dropped when done
        Result result;
    };
    void Run();
    bool Listed(const std::string& path) const;
    size_t QueuedCount() const;
    // Starts workers up to kWorkers for the queued files (called with the mutex held).
    void StartWorkers();
    // Two decoders side by side: start-up needs the Normal images of five windows at once, and
    // at scale 2 each is four times the work.
    static constexpr int kWorkers = 2;

    mutable std::mutex mutex_;
    std::condition_variable done_;
    std::vector<Entry> entries_;
    bool stop_ = false;
    int running_ = 0;  // workers that have not ended
    bool scaleKnown_ = false;
    int handed_ = 0;
    std::vector<std::thread> workers_;  // joined by the destructor
};

}  // namespace kt57::gui
