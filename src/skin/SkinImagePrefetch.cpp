/*
 * Decodes a list of image files on one worker thread and hands each result to at most one caller.
 * An entry goes from Queued through Decoding to Done and ends as Gone, or straight from Queued to
 * Gone when Take or Finish reaches it first. One mutex guards the states, results and flags and is
 * released while a file is decoded. The list doesn't change size after construction, so an index
 * stays valid across waits.
 */
#include "skin/SkinImagePrefetch.h"

#include <algorithm>

#include "skin/SkinDefinition.h"
#include "skin/SkinImageLoader.h"
#include "skin/SkinIni.h"

namespace kt57::gui {

SkinImagePrefetch::SkinImagePrefetch(std::vector<std::string> paths) {
    for (std::string& p : paths) {
        if (p.empty()) continue;
        const bool seen = std::any_of(entries_.begin(), entries_.end(),
                                      [&](const Entry& e) { return e.path == p; });
        if (!seen) entries_.push_back(Entry{std::move(p), State::Queued, {}});
    }
    // Started last, when the list is complete. An empty list gets no thread.
    if (!entries_.empty()) worker_ = std::thread([this] { Run(); });
}

SkinImagePrefetch::~SkinImagePrefetch() {
    // Stopping first limits the join to the file in hand; a std::thread destroyed while joinable
    // would end the program.
    Finish();
    if (worker_.joinable()) worker_.join();
}

void SkinImagePrefetch::Run() {
    for (size_t i = 0;; ++i) {
        std::string path;
        {
            std::lock_guard lock(mutex_);
            if (stop_ || i >= entries_.size()) {
                idle_ = true;
                done_.notify_all();
                return;
            }
            Entry& e = entries_[i];
            if (e.state != State::Queued) continue;  // taken by the loader before its turn
            e.state = State::Decoding;
            // Copied so that the decoding below runs without the lock.
            path = e.path;
        }
        Result r;
        r.image = DecodeSkinImageFile(path, r.error);
        {
            std::lock_guard lock(mutex_);
            Entry& e = entries_[i];
            if (e.state == State::Decoding) {
                e.result = std::move(r);
                e.state = stop_ ? State::Gone : State::Done;
            }
        }
        // Wakes all waiters, since callers of Take for different files share this condition with
        // WaitUntilIdle.
        done_.notify_all();
    }
}

std::optional<SkinImagePrefetch::Result> SkinImagePrefetch::Take(const std::string& path) {
    std::unique_lock lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.path == path; });
    if (it == entries_.end()) return std::nullopt;
    const size_t index = static_cast<size_t>(it - entries_.begin());
    if (entries_[index].state == State::Queued) {
        // Not begun: decoding it here is quicker than waiting behind the files before it.
        entries_[index].state = State::Gone;
        return std::nullopt;
    }
    // The wait releases the mutex, which the worker needs to store its result. Finish may run
    // meanwhile and turn the entry Gone, hence the second look at the state.
    done_.wait(lock, [&] { return entries_[index].state != State::Decoding; });
    Entry& e = entries_[index];
    if (e.state != State::Done) return std::nullopt;
    e.state = State::Gone;
    // A failed decode counts too: it is handed over with its error and no image.
    ++handed_;
    Result r = std::move(e.result);
    e.result = Result{};
    return r;
}

void SkinImagePrefetch::Finish() {
    std::lock_guard lock(mutex_);
    stop_ = true;
    for (Entry& e : entries_) {
        if (e.state == State::Decoding) continue;  // the worker marks it gone when done
        e.state = State::Gone;
        e.result = Result{};
    }
}

void SkinImagePrefetch::WaitUntilIdle() {
    std::unique_lock lock(mutex_);
    // Without a thread nothing would ever set idle_, so an empty list must not wait.
    done_.wait(lock, [this] { return idle_ || !worker_.joinable(); });
}

int SkinImagePrefetch::Handed() const {
    std::lock_guard lock(mutex_);
    return handed_;
}

std::vector<std::string> SkinImagePrefetch::StateImagesOf(const std::string& folder,
                                                          const std::string& iniName,
                                                          bool normalOnly) {
    const std::string iniPath = JoinSkinPath(folder, iniName);
    if (iniPath.empty()) return {};
    const auto ini = SkinIni::Load(iniPath);
    if (!ini) return {};
    const std::string iniFolder = FolderOf(iniPath);
    std::vector<std::string> paths;
    for (const char* key : {"Normal", "Hide", "Disable", "Down", "Over"}) {
        const std::string file = ini->Value("SCREEN", key);
        if (!file.empty()) paths.push_back(JoinSkinPath(iniFolder, file));
        // Stops after "Normal" even if that key has no value, so the list then holds one path at
        // most.
        if (normalOnly) break;
    }
    return paths;
}

}  // namespace kt57::gui
