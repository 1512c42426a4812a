// The progress line of a run on stderr (only on a terminal, not with --quiet).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace pamrix_dewarp {

// Redraws one status line on stderr in place: update() returns to the line's start and overwrites
// it, and finish() ends it with a newline if anything was drawn. The caller supplies the clock in
// seconds, which also spaces the redraws.
class Progress {
public:
    Progress(bool quiet, int64_t total) : _quiet(quiet), _tty(isatty(2) != 0), _total(total) {}

    void update(int64_t done, double elapsed, bool force = false) {
        if (_quiet || !_tty) return;
        // _lastDraw starts at -1, so a first call at elapsed 0 still draws.
        if (!force && elapsed - _lastDraw < 0.1) return;
        _lastDraw = elapsed;
        const double fps = elapsed > 0 ? done / elapsed : 0.0;
        char line[160];
        if (_total > 0) {
            const int width = 30;
            // With 45 of 90 frames done, 15 of 30 cells fill. The cap keeps width - filled from
            // going negative when done passes the total.
            const int filled = static_cast<int>(std::min<int64_t>(width, done * width / _total));
            const double eta = fps > 0 ? std::max<double>(0.0, static_cast<double>(_total - done) / fps) : 0.0;
            std::snprintf(line, sizeof line, "\r[%s%s] %lld/%lld frames  %.1f fps  ETA %.0f s ",
                          std::string(static_cast<size_t>(filled), '#').c_str(),
                          std::string(static_cast<size_t>(width - filled), '-').c_str(), static_cast<long long>(done),
                          static_cast<long long>(_total), fps, eta);
        } else {
            std::snprintf(line, sizeof line, "\r%lld frames  %.1f fps ", static_cast<long long>(done), fps);
        }
        std::fputs(line, stderr);
        _drawn = true;
    }

    void finish() {
        if (_drawn) std::fputs("\n", stderr);
        _drawn = false;
    }

private:
    bool _quiet, _tty;
    int64_t _total;
    double _lastDraw = -1.0;
    bool _drawn = false;
};

} // namespace pamrix_dewarp
