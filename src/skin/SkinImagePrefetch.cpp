/*
 * Decodes a ranked list of image files on worker threads and hands the results over by path.
 * Entries go from Queued through Decoding to Done or Gone, and one mutex guards them together with
 * the worker count and the stop flag. Workers decode with the mutex released and signal done_
 * after each file, which is what Take waits on. UseScale may rename or append entries in the
 * meantime, so code that releases the mutex keeps an index, not a reference.
 */
#include "skin/SkinImagePrefetch.h"

#include <algorithm>

#include "skin/SkinDefinition.h"
#include "skin/SkinImageLoader.h"
#include "skin/SkinIni.h"

namespace kt57::gui {

namespace {

std::vector<SkinImagePrefetch::Request> ScaleFollowing(std::vector<std::string> paths) {
    std::vector<SkinImagePrefetch::Request> requests;
    requests.reserve(paths.size());
    for (std::string& p : paths) requests.push_back({std::move(p), false});
    return requests;
}

}  // namespace

SkinImagePrefetch::SkinImagePrefetch(std::vector<std::string> paths)
    : SkinImagePrefetch(ScaleFollowing(std::move(paths))) {}

SkinImagePrefetch::SkinImagePrefetch(std::vector<Request> requests) {
    for (Request& r : requests) {
        // A skipped request uses up no rank: the paths A, B, A give A rank 0 and B rank 1.
        if (r.path.empty() || Listed(r.path)) continue;
        Entry e;
        e.path = std::move(r.path);
        e.bothScales = r.bothScales;
        e.rank = static_cast<double>(entries_.size());
        entries_.push_back(std::move(e));
    }
    // The first worker may enter Run while the second is still being started, so running_ and
    // workers_ already need the mutex here.
    std::lock_guard lock(mutex_);
    StartWorkers();
}

SkinImagePrefetch::~SkinImagePrefetch() {
    Finish();
    // Joined without holding the mutex, because a worker needs it to store its result and to end.
    for (std::thread& t : workers_) t.join();
}

size_t SkinImagePrefetch::QueuedCount() const {
    return static_cast<size_t>(std::count_if(
        entries_.begin(), entries_.end(), [](const Entry& e) { return e.state == State::Queued; }));
}

void SkinImagePrefetch::StartWorkers() {
    const size_t wanted = std::min<size_t>(kWorkers, QueuedCount());
    while (!stop_ && static_cast<size_t>(running_) < wanted) {
        // Counted here rather than in the new thread, so the loop and WaitUntilIdle see the worker
        // before it has run.
        ++running_;
        workers_.emplace_back([this] { Run(); });
    }
}

// Takes no lock itself: the constructor calls it before any worker exists, UseScale with the mutex
// held.
bool SkinImagePrefetch::Listed(const std::string& path) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return e.path == path; });
}

void SkinImagePrefetch::Run() {
    for (;;) {
        size_t i = 0;
        std::string path;
        {
            std::lock_guard lock(mutex_);
            // Entries are only ever appended, so an index stays valid while unlocked.
            const Entry* next = nullptr;
            for (const Entry& e : entries_) {
                if (e.state == State::Queued && (!next || e.rank < next->rank)) next = &e;
            }
            if (stop_ || !next) {
                // Lowered under the same lock that found nothing to do, so UseScale either appends
                // in time for this worker or sees it gone and starts another.
                --running_;
                done_.notify_all();
                return;
            }
            i = static_cast<size_t>(next - entries_.data());
            entries_[i].state = State::Decoding;
            // Copied, since an append during decoding may move the entries in memory.
            path = entries_[i].path;
        }
        Result r;
        r.image = DecodeSkinImageFile(path, r.error);
        {
            std::lock_guard lock(mutex_);
            Entry& e = entries_[i];
            if (e.state == State::Decoding) {
                // A dropped picture still leaves Decoding, otherwise a Take waiting for it would
                // never wake.
                const bool keep = !stop_ && !e.unwanted;
                if (keep) e.result = std::move(r);
                e.state = keep ? State::Done : State::Gone;
            }
        }
        done_.notify_all();
    }
}

void SkinImagePrefetch::UseScale(int scale) {
    {
        std::lock_guard lock(mutex_);
        if (scaleKnown_ || stop_) return;
        // Set at scale 1 too, so a later call with 2 changes nothing.
        scaleKnown_ = true;
        if (scale != 2) return;
        // Fixed before the loop appends, so the @2x entries are not given @2x versions of their
        // own.
        const size_t count = entries_.size();
        for (size_t i = 0; i < count; ++i) {
            const std::string hi = HighDpiPath(entries_[i].path);
            if (Listed(hi)) continue;
            Entry& e = entries_[i];
            if (!e.bothScales && e.state == State::Queued) {
                // Renamed in place, the entry keeps its rank; a Take of the 1x path then finds
                // nothing and the caller decodes it.
                e.path = hi;
                continue;
            }
            if (!e.bothScales) {
                // Taken already, or left to the loader: not decoded here again.
                if (e.state == State::Gone) continue;
                // Decoded (or being decoded) at a scale no window reads it at.
                if (e.state == State::Decoding) e.unwanted = true;
                if (e.state == State::Done) {
                    e.state = State::Gone;
                    e.result = Result{};
                }
            }
            Entry twin;
            twin.path = hi;
            // Halfway to the next whole rank: the twin of rank 1 gets 1.5 and is picked before
            // rank 2, though it stands at the end of the list.
            twin.rank = e.rank + 0.5;
            entries_.push_back(std::move(twin));
        }
        // Workers that had gone through the list already have ended: new ones take the @2x files.
        StartWorkers();
    }
}

std::optional<SkinImagePrefetch::Result> SkinImagePrefetch::Take(const std::string& path) {
    std::unique_lock lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.path == path; });
    if (it == entries_.end()) return std::nullopt;
    // The wait below releases the mutex and UseScale may append meanwhile, which would invalidate
    // the iterator.
    const size_t index = static_cast<size_t>(it - entries_.begin());
    if (entries_[index].state == State::Queued) {
        // Not begun: decoding it here is quicker than waiting behind the files before it.
        entries_[index].state = State::Gone;
        return std::nullopt;
    }
    done_.wait(lock, [&] { return entries_[index].state != State::Decoding; });
    Entry& e = entries_[index];
    // Gone covers a file handed over before as well as one dropped by Finish or UseScale during
    // the wait.
    if (e.state != State::Done) return std::nullopt;
    e.state = State::Gone;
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
    done_.wait(lock, [this] { return running_ == 0; });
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
        // Empty values are skipped, so a position in the result does not tell the state: with only
        // Normal and Down set, Down comes second.
        const std::string file = ini->Value("SCREEN", key);
        if (!file.empty()) paths.push_back(JoinSkinPath(iniFolder, file));
        // Stops after the first key even if Normal is empty, which then gives an empty list.
        if (normalOnly) break;
    }
    return paths;
}

}  // namespace kt57::gui
