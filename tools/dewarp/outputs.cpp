/*
 * Groups the views of a run into output files and carries rendered pictures through one encoder
 * thread per file. planOutputs() fixes paths, sizes and tiles; OutputSet::open() then creates the
 * writers and logs under .part names, and startEncoders() starts the threads. Pictures circulate
 * between two queues per output: run() takes a filled one from toEncode, encodes it and hands its
 * buffer back through spare. After finishEncoders() has joined the threads, failure() gives the
 * first error, and the run ends with either commit(), which renames the .part files, or discard(),
 * which removes what was written.
 */
#include "dewarp/outputs.h"

#include "dewarp/run_error.h"
#include "dewarp/bgra_to_i420.h"
#include "media/png_file.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>

namespace pamrix_dewarp {

namespace media = pamrix_media;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A single percent sign is enough, so a name like 50%.mp4 counts as a pattern too and
// planOutputs() rejects it for not ending in .png.
bool isPngPattern(const std::string& path) { return path.find('%') != std::string::npos; }

// The containers an output can be: MP4 and Matroska, both keeping the
// H.264 stream and the tags as they are.
bool isVideoContainerName(const std::string& path) {
    std::string extension = fs::path(path).extension().string();
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char can hold for non-ASCII bytes. Lower-casing lets .MP4 pass as well.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".mp4" || extension == ".mkv";
}

// The view as given on the command line without its out= item: the
// outputs' pamrix_views tag says how each view was made, not where the
// files of the run went.
std::string viewTagText(const std::string& text) {
    // Splits at commas and joins the kept items again: "pan=1,out=a.mp4,zoom=0" becomes
    // "pan=1,zoom=0". An item is dropped only when it begins with "out=".
    std::string tag;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (item.compare(0, 4, "out=") != 0) tag += (tag.empty() ? "" : ",") + item;
        if (comma == std::string::npos) return tag;
        start = comma + 1;
    }
}

// Width and height fall back separately, so a view that gives only one of them gets the other from
// its kind. Immersive views default to 1280x720, the other kinds to 1600x600.
void defaultSize(const ViewSpec& view, int& width, int& height) {
    width = view.width > 0 ? view.width : (view.kind == ViewKind::Immersive ? 1280 : 1600);
    height = view.height > 0 ? view.height : (view.kind == ViewKind::Immersive ? 720 : 600);
}

} // namespace

// With "shot_%04d.png", frame 7 gives "shot_0007.png" and frame 12345 gives "shot_12345.png",
// since the width pads but never cuts. A pattern with no %d, or with two, gives "", which
// planOutputs() uses to check a name before the run.
std::string pngName(const std::string& pattern, int64_t frame) {
    std::string name;
    int numbers = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            name += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            name += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        const bool zeros = j < pattern.size() && pattern[j] == '0';
        if (zeros) ++j;
        int width = 0;
        // Reading stops once the width reaches 100, so a long row of digits cannot overflow the
        // int; the limit of 32 below then rejects it.
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && width < 100) {
            width = width * 10 + (pattern[j] - '0');
            ++j;
        }
        if (j >= pattern.size() || pattern[j] != 'd' || width > 32 || ++numbers > 1) return "";
        std::string digits = std::to_string(frame);
        if (static_cast<int>(digits.size()) < width) {
            digits.insert(0, static_cast<size_t>(width) - digits.size(), zeros ? '0' : ' ');
        }
        name += digits;
        // Leaves i on the 'd', so the loop's own increment moves on to the character after it.
        i = j;
    }
    return numbers == 1 ? name : "";
}

// Everything is caught here because an exception leaving a std::thread's function would terminate
// the process. It is kept in error for failure() to return after the join.
void Output::run() {
    try {
        while (auto picture = toEncode.pop()) {
            const auto start = Clock::now();
            if (png && thrownAway) {
                // nothing to write
            } else if (png) {
                const std::string name = pngName(path, picture->frame);
                const std::string temporary = name + ".part";
                // Written under a .part name and renamed, so the numbered name appears only once
                // the picture is complete. A failure removes the partial file and becomes a
                // RunError with the output exit code.
                try {
                    media::writePngFromBgra(temporary, width, height, picture->bgra.data(), width);
                    fs::rename(temporary, name);
                } catch (const std::exception& e) {
                    std::error_code ignored;
                    fs::remove(temporary, ignored);
                    throw RunError(kExitOutput, e.what());
                }
                // Recorded only after the rename, because discard() deletes these final names if
                // the run fails later.
                pngWritten.push_back(name);
            } else {
                // Converted straight into the encoder's frame.
                const media::VideoWriter::I420Planes planes = writer->nextPicture();
                bgraToI420Exact(picture->bgra.data(), width, height, planes.data[0], planes.stride[0], planes.data[1],
                                planes.data[2], planes.stride[1]);
                writer->writePicture(picture->seiUnits);
            }
            // The clock starts after pop() returns, so time spent waiting for a picture is not
            // counted as encoding.
            encodeSeconds += seconds(Clock::now() - start);
            ++encoded;
            // The picture goes back with its buffer, so the pixel memory is used again instead of
            // being allocated for each frame.
            spare.push(std::move(*picture));
        }
        const auto start = Clock::now();
        if (writer) writer->finish();
        encodeSeconds += seconds(Clock::now() - start);
    } catch (...) {
        error = std::current_exception();
        // This thread will take no more pictures and return no more buffers, so both queues are
        // closed for the side that renders.
        toEncode.close();
        spare.close();
    }
}

// Must not run while the encoder thread does, since it destroys the writer that run() uses. The
// writer goes first so that the file is let go before it is removed.
void Output::discard() {
    std::error_code ignored;
    writer.reset();
    if (!partial.empty()) fs::remove(partial, ignored);
    for (const std::string& name : pngWritten) fs::remove(name, ignored);
    pngWritten.clear();
}

// PNG files already got their names in run(), and a thrown-away output has no file to rename.
// Clearing partial afterwards keeps a later discard() from looking for the old name.
void Output::commit() {
    if (png || thrownAway) return;
    std::error_code failed;
    fs::rename(partial, path, failed);
    if (failed) throw RunError(kExitOutput, "cannot rename " + partial + " to " + path + ": " + failed.message());
    partial.clear();
}

std::vector<std::unique_ptr<Output>> planOutputs(const Options& options, std::vector<ViewSpec>& views) {
    std::vector<std::unique_ptr<Output>> outputs;
    std::map<std::string, Output*> byPath;
    for (size_t i = 0; i < views.size(); ++i) {
        const std::string& path = views[i].output.empty() ? options.output : views[i].output;
        // A reference into the map: a path seen for the first time yields null, and assigning out
        // below stores the new Output for later views with the same path text. The views of one
        // output keep their command-line order, which decides their tiles.
        Output*& out = byPath[path];
        if (out == nullptr) {
            outputs.push_back(std::make_unique<Output>());
            out = outputs.back().get();
            out->path = path;
            out->png = isPngPattern(path);
            if (out->png && (path.size() < 4 || path.compare(path.size() - 4, 4, ".png") != 0)) {
                throw UsageError(path + ": numbered pictures are PNG files, the name must end in .png");
            }
            if (out->png && pngName(path, 0).empty()) {
                throw UsageError(path +
                                 ": a PNG sequence name needs exactly one %d (or %04d); write %% for a percent sign");
            }
            if (!out->png && !isVideoContainerName(path)) {
                throw UsageError(path + ": the output is an MP4 (.mp4) or Matroska (.mkv) file, or numbered PNG "
                                        "files (NAME_%04d.png)");
            }
        }
        out->views.push_back(i);
    }
    const int cw = options.cellWidth, ch = options.cellHeight;
    for (auto& out : outputs) {
        const size_t n = out->views.size();
        // A lone view fills the whole picture at its own or its default size, even when a tiling
        // was asked for.
        if (n == 1) {
            ViewSpec& v = views[out->views[0]];
            int w = 0, h = 0;
            defaultSize(v, w, h);
            v.width = w;
            v.height = h;
            out->width = w;
            out->height = h;
            out->rects.push_back({0, 0, w, h});
            continue;
        }
        if (options.tiling == Tiling::None) {
            throw UsageError(std::to_string(n) + " views go to " + out->path +
                             ": tile them with --tile 2x2 or --tile 1+3, or give each view its own out=");
        }
        if (n > 4) {
            throw UsageError(std::to_string(n) + " views go to " + out->path + ": a tiling holds at most 4");
        }
        // With 640x360 cells, view 3 of a 2x2 grid lies at (640, 360). In 1+3, view 0 covers
        // 1920x720 at the top and view 2 lies at (640, 720) in the row below. Fewer than four
        // views leave cells without a rectangle, but the picture keeps its full size.
        for (size_t k = 0; k < n; ++k) {
            ViewSpec& v = views[out->views[k]];
            Rect r;
            if (options.tiling == Tiling::Grid2x2) {
                r = {static_cast<int>(k % 2) * cw, static_cast<int>(k / 2) * ch, cw, ch};
            } else if (k == 0) {
                r = {0, 0, 3 * cw, 2 * ch};
            } else {
                r = {static_cast<int>(k - 1) * cw, 2 * ch, cw, ch};
            }
            // Width 0 means the view gave no size and takes the tile's; a given size must match
            // the tile exactly.
            if (v.width > 0 && (v.width != r.width || v.height != r.height)) {
                throw UsageError("--view " + v.text + ": size " + std::to_string(v.width) + "x" +
                                 std::to_string(v.height) + " contradicts its tile of " + std::to_string(r.width) +
                                 "x" + std::to_string(r.height));
            }
            v.width = r.width;
            v.height = r.height;
            out->rects.push_back(r);
        }
        out->width = options.tiling == Tiling::Grid2x2 ? 2 * cw : 3 * cw;
        out->height = options.tiling == Tiling::Grid2x2 ? 2 * ch : 3 * ch;
    }
    for (auto& out : outputs) {
        out->thrownAway = options.discard;
    }
    // The input, the outputs and the logs are all different files.
    std::map<std::string, std::string> seen;
    // Paths are compared in canonical form, so an existing file reached through a symbolic link
    // clashes with its direct name. A PNG sequence is compared by its pattern, not by the names of
    // its pictures.
    const auto claim = [&](const std::string& path, const char* role) {
        std::error_code ignored;
        const std::string key = fs::weakly_canonical(path, ignored).string();
        const auto [it, fresh] = seen.emplace(key, role);
        if (!fresh) throw UsageError(std::string(role) + " " + path + " is the same file as the " + it->second);
    };
    claim(options.input, "input");
    for (auto& out : outputs) claim(out->path, "output");
    if (!options.metadataPath.empty()) claim(options.metadataPath, "metadata file");
    if (!options.poseLogPath.empty()) claim(options.poseLogPath, "pose log");
    return outputs;
}

void checkWritable(const std::string& path) {
    fs::path folder = fs::path(path).parent_path();
    // A bare file name such as out.mp4 has no parent path and goes to the current folder.
    if (folder.empty()) folder = ".";
    std::error_code failed;
    if (!fs::is_directory(folder, failed)) {
        throw RunError(kExitOutput, "cannot write " + path + ": the folder " + folder.string() + " does not exist");
    }
    if (access(folder.c_str(), W_OK) != 0) {
        throw RunError(kExitOutput, "cannot write " + path + ": " + std::strerror(errno));
    }
}

void LogFile::open(const std::string& path) {
    _path = path;
    _partial = path + ".part";
    _file.open(_partial, std::ios::binary | std::ios::trunc);
    if (!_file) throw RunError(kExitOutput, "cannot write " + path);
}

// Stream errors stay set, so a write that failed earlier shows up here along with a failed final
// flush. A second call finds the file closed and returns null, so a failure is reported once.
std::exception_ptr LogFile::close() {
    if (!_file.is_open()) return nullptr;
    _file.close();
    return _file ? nullptr : std::make_exception_ptr(RunError(kExitOutput, "cannot write " + _path));
}

void LogFile::discard() {
    std::error_code ignored;
    if (_file.is_open()) _file.close();
    if (!_partial.empty()) fs::remove(_partial, ignored);
}

// Does nothing for a log that was never opened. The file has to be closed first, so that its
// buffered lines are on disk under the name being renamed.
void LogFile::commit() {
    if (_partial.empty()) return;
    std::error_code failed;
    fs::rename(_partial, _path, failed);
    if (failed) throw RunError(kExitOutput, "cannot write " + _path + ": " + failed.message());
    _partial.clear();
}

OutputSet::~OutputSet() {
    // Destroying a std::thread that is still joinable terminates the process, so threads still
    // running are joined before the outputs go.
    if (_encoding) finishEncoders();
}

void OutputSet::open(const Options& options, const std::vector<ViewSpec>& views, const media::StreamInfo& info) {
    // Output at the input's frame rate (25 when the input does not say).
    const int rateNum = info.frameRateNum > 0 ? info.frameRateNum : 25;
    // The denominator counts only together with a valid numerator: 30000/1001 is passed on as it
    // is, while a missing rate becomes 25/1.
    const int rateDen = info.frameRateNum > 0 ? info.frameRateDen : 1;
    try {
        for (auto& out : _outputs) {
            if (out->png) continue;
            media::WriterOptions w;
            w.width = out->width;
            w.height = out->height;
            w.fpsNum = rateNum;
            w.fpsDen = rateDen;
            w.encoder = options.encoder;
            w.quality = options.quality;
            w.preset = options.preset;
            // The writer opens a name ending in .part, which does not show the container, so the
            // real name is passed as the hint.
            w.formatHint = options.discard ? "null" : out->path;
            w.tags["pamrix_views"] = [&] {
                std::string text;
                for (size_t k : out->views) text += (text.empty() ? "" : " ") + viewTagText(views[k].text);
                return text;
            }();
            // Set before the writer is constructed, so that discard() also removes a file left by
            // a constructor that throws.
            if (!options.discard) out->partial = out->path + ".part";
            out->writer = std::make_unique<media::VideoWriter>(options.discard ? out->path : out->partial, w);
            out->nalCodec = out->writer->nalCodec();
        }
        if (!options.metadataPath.empty()) _metadata.open(options.metadataPath);
        if (!options.poseLogPath.empty()) _poseLog.open(options.poseLogPath);
    } catch (const media::MediaError& e) {
        discard();
        throw RunError(exitCodeFor(e.kind()), e.what());
    } catch (...) {
        discard();
        throw;
    }
}

void OutputSet::startEncoders() {
    for (auto& out : _outputs) {
        // Widened before multiplying, so the product is not computed in int. A 1280x720 picture
        // takes 3,686,400 bytes at four bytes per pixel.
        const size_t pixels = static_cast<size_t>(out->width) * static_cast<size_t>(out->height);
        for (int i = 0; i < 4; ++i) {
            Picture p;
            p.bgra.resize(pixels * 4);
            out->spare.push(std::move(p));
        }
        // The raw pointer stays valid because each Output is held by a unique_ptr and does not
        // move with the vector; it must outlive its thread.
        out->thread = std::thread([o = out.get()] { o->run(); });
    }
    _encoding = true;
}

void OutputSet::finishEncoders() {
    for (auto& out : _outputs) {
        out->toEncode.close();
        // join() throws on a thread that was never started or is already joined, hence the check.
        if (out->thread.joinable()) out->thread.join();
    }
    _encoding = false;
}

bool OutputSet::encoderFailed() const {
    for (const auto& out : _outputs) {
        if (out->error != nullptr) return true;
    }
    return false;
}

// Call it after finishEncoders(), when the threads no longer write error. With no encoder error it
// also closes the logs, which readies them for commit() and makes metadata() and poseLog() return
// null from then on.
std::exception_ptr OutputSet::failure() {
    for (auto& out : _outputs) {
        if (out->error) return out->error;
    }
    if (std::exception_ptr failed = _metadata.close()) return failed;
    return _poseLog.close();
}

// Adds up the time of threads that run side by side, so the total can exceed the elapsed time of
// the run.
double OutputSet::encodeSeconds() const {
    double total = 0.0;
    for (const auto& out : _outputs) total += out->encodeSeconds;
    return total;
}

// The encoder threads must have been joined or never started, because each output's writer is
// destroyed here.
void OutputSet::discard() {
    for (auto& out : _outputs) out->discard();
    _metadata.discard();
    _poseLog.discard();
}

void OutputSet::commit() {
    for (auto& out : _outputs) out->commit();
    _metadata.commit();
    _poseLog.commit();
}

} // namespace pamrix_dewarp
