// Grabs what the screen shows, every INTERVAL milliseconds, until it is told to stop (SIGTERM or SIGINT):
// how an editor's window looks while it opens, frame by frame.
//   mavrisk_frame_grabber OUTPUT_FOLDER INTERVAL_MS
// Each grab of the root window ($DISPLAY), halved in both directions, that differs from the one before is
// written as OUTPUT_FOLDER/NNNNN.ppm; OUTPUT_FOLDER/index.csv has a line per grab: the milliseconds since
// the grabber started and the file that holds its picture.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/ipc.h>
#include <sys/shm.h>

namespace
{
std::atomic<bool> stopping{false};

void stop(int)
{
    stopping = true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: mavrisk_frame_grabber OUTPUT_FOLDER INTERVAL_MS\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const auto interval = std::chrono::milliseconds(std::atoi(argv[2]));
    std::filesystem::create_directories(folder);
    std::signal(SIGTERM, stop);
    std::signal(SIGINT, stop);

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr || !XShmQueryExtension(display))
    {
        std::fprintf(stderr, "mavrisk_frame_grabber: no X display with the shared-memory extension\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen);
    const int height = DisplayHeight(display, screen);
    XShmSegmentInfo segment{};
    XImage* image = XShmCreateImage(display, DefaultVisual(display, screen),
                                    static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap, nullptr,
                                    &segment, static_cast<unsigned>(width), static_cast<unsigned>(height));
    segment.shmid = shmget(IPC_PRIVATE,
                           static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height),
                           IPC_CREAT | 0600);
    segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    segment.readOnly = False;
    XShmAttach(display, &segment);
    XSync(display, False);
    shmctl(segment.shmid, IPC_RMID, nullptr);

    const int halfWidth = width / 2;
    const int halfHeight = height / 2;
    std::vector<unsigned char> picture(static_cast<std::size_t>(halfWidth) * halfHeight * 3);
    std::vector<unsigned char> previous;
    std::ofstream index(folder / "index.csv");
    index << "ms,file\n";
    const auto start = std::chrono::steady_clock::now();
    int written = 0;
    std::string current;
    for (auto next = start; !stopping; next += interval)
    {
        std::this_thread::sleep_until(next);
        XShmGetImage(display, RootWindow(display, screen), image, 0, 0, AllPlanes);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // Every other pixel of every other row, as RGB: enough to tell one picture from another.
        for (int y = 0; y < halfHeight; ++y)
            for (int x = 0; x < halfWidth; ++x)
            {
                const unsigned long pixel = XGetPixel(image, 2 * x, 2 * y);
                auto* out = &picture[(static_cast<std::size_t>(y) * halfWidth + x) * 3];
                out[0] = static_cast<unsigned char>(pixel >> 16);
                out[1] = static_cast<unsigned char>(pixel >> 8);
                out[2] = static_cast<unsigned char>(pixel);
            }
        if (picture != previous)
        {
            char name[32];
            std::snprintf(name, sizeof name, "%05d.ppm", written++);
            std::ofstream file(folder / name, std::ios::binary);
            file << "P6\n" << halfWidth << " " << halfHeight << "\n255\n";
            file.write(reinterpret_cast<const char*>(picture.data()),
                       static_cast<std::streamsize>(picture.size()));
            current = name;
            previous = picture;
        }
        index << ms.count() << "," << current << "\n" << std::flush;
    }
    XShmDetach(display, &segment);
    shmdt(segment.shmaddr);
    XCloseDisplay(display);
    return 0;
}
