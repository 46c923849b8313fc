/*
 * Finds a shared library at run time and reads pictures through the C functions it exports. The
 * first call that needs the library runs the search, and its result serves the rest of the
 * process. A loader owns at most one picture, an opaque pointer that goes back to the library for
 * its size, its drawing and its release. ReadThroughPictureService runs the whole path: open,
 * check the size, create a 24-bit image, lay down the background, draw.
 */
#include "codecs/picture_service.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "codecs/gif.h"
#include "codecs/rgb_rows.h"
#include "codecs/size_bounds.h"
#include "image/dib.h"
#include "io/failure.h"
#include "io/file.h"

namespace {

// The module's entry points, found once per process.
struct PictureModule {
    PictureOpenFn open = nullptr;
    PictureSizeFn size = nullptr;
    PictureRenderFn render = nullptr;
    PictureCloseFn close = nullptr;
    PictureSuffixesFn suffixes = nullptr;  // optional

    // Takes the first candidate that exports all four required functions; a library lacking one is
    // closed and the search goes on. The accepted handle is never closed, since the function
    // pointers point into it.
    PictureModule()
    {
        for (const std::string& path : Candidates()) {
            // RTLD_NOW resolves every function the library needs here, so one with an unmet
            // dependency fails at this point and the next path is tried.
            void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle)
                continue;
            open = reinterpret_cast<PictureOpenFn>(dlsym(handle, "OrrisvanthelPictureOpen"));
            size = reinterpret_cast<PictureSizeFn>(dlsym(handle, "OrrisvanthelPictureSize"));
            render = reinterpret_cast<PictureRenderFn>(dlsym(handle, "OrrisvanthelPictureRender"));
            close = reinterpret_cast<PictureCloseFn>(dlsym(handle, "OrrisvanthelPictureClose"));
            suffixes = reinterpret_cast<PictureSuffixesFn>(dlsym(handle, "OrrisvanthelPictureSuffixes"));
            if (open && size && render && close)
                return;
            // A null open is what callers take as "no module", so it must not outlive the library
            // it came from.
            open = nullptr;
            dlclose(handle);
        }
    }

    // Beside the program, in the installed library folder, then, unless built for a package, in
    // the build tree.
    static std::vector<std::string> Candidates()
    {
        std::vector<std::string> paths;
        char self[PATH_MAX];
        // readlink writes no terminator, so the string is built from the returned length.
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) {
            std::string dir(self, static_cast<size_t>(n));
            // Keeps the slash: "/opt/bin/tool" becomes "/opt/bin/".
            dir.erase(dir.rfind('/') + 1);
            paths.push_back(dir + ORRISVANTHEL_PICTURE_MODULE);
            paths.push_back(dir + ORRISVANTHEL_PICTURE_RELATIVE_DIR "/" ORRISVANTHEL_PICTURE_MODULE);
        }
        paths.push_back(ORRISVANTHEL_PICTURE_INSTALL_DIR "/" ORRISVANTHEL_PICTURE_MODULE);
#ifdef ORRISVANTHEL_PICTURE_BUILD_DIR
        paths.push_back(ORRISVANTHEL_PICTURE_BUILD_DIR "/" ORRISVANTHEL_PICTURE_MODULE);
#endif
        return paths;
    }
};

const PictureModule& Module()
{
    // Initialised once, even when threads race here; a failed search is not repeated either.
    static const PictureModule module;
    return module;
}

}  // namespace

CPictureLoader::~CPictureLoader() { Release(); }

std::vector<std::string> CPictureLoader::Suffixes()
{
    const PictureModule& module = Module();
    if (!module.open || !module.suffixes)
        return {};
    // The first call only measures, and the extra byte is for the terminator. For "gif ico" it
    // answers 7, the buffer has 8 bytes, and the second call's answer trims it back to 7.
    std::string list(module.suffixes(nullptr, 0) + 1, '\0');
    list.resize(module.suffixes(list.data(), list.size()));
    std::vector<std::string> suffixes;
    for (size_t start = 0; start < list.size();) {
        // The last word has no space after it, so npos is cut to the list's length. "gif ico"
        // gives 0 to 3, then 4 to 7, and start 8 ends the loop.
        const size_t end = std::min(list.find(' ', start), list.size());
        if (end > start)
            suffixes.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return suffixes;
}

void CPictureLoader::Release()
{
    if (m_pPicture)
        Module().close(m_pPicture);
    m_pPicture = nullptr;
}

int32_t CPictureLoader::Open(const char* path)
{
    // Comes before the path check, so a failed open never leaves the previous picture loaded.
    Release();
    if (!path)
        return -1;
    const int fd = OpenRegularForReading(path);
    if (fd < 0)
        return -1;
    const int32_t result = Open(fd, path);
    ::close(fd);
    return result;
}

int32_t CPictureLoader::Open(int fd, const char* name)
{
    return OpenWithVerdict(fd, name) == ReadVerdict::Read ? 0 : -1;
}

ReadVerdict CPictureLoader::OpenWithVerdict(int fd, const char* name)
{
    Release();
    if (fd < 0)
        return ReadVerdict::Damaged;
    if (!Module().open) {
        NoteFailure(FailureStage::Read, FailureKind::Unsupported, "the picture service is not installed");
        return ReadVerdict::NotThisFormat;
    }
    // A GIF picture is its logical screen, of which its first image paints a part: a screen far
    // larger than that is refused before the service builds it.
    CGifLayout gif;
    // The area is multiplied in 64 bits, where the product of two ints cannot overflow.
    if (ReadGifLayout(fd, gif) && !CanvasFits(gif.screenWidth, gif.screenHeight, int64_t{gif.width} * gif.height))
        return ReadVerdict::Damaged;
    char reason[256] = {};
    int verdict = static_cast<int>(ReadVerdict::Damaged);
    // Success is told by the pointer alone: the module sets the verdict to Damaged at its start
    // and leaves it so when the read succeeds.
    m_pPicture = Module().open(fd, name, reason, sizeof reason, &verdict);
    if (!m_pPicture) {
        const auto v = static_cast<ReadVerdict>(verdict);
        NoteFailure(FailureStage::Read,
                    v == ReadVerdict::NotThisFormat                                    ? FailureKind::Unsupported
                    : v == ReadVerdict::TooLarge || v == ReadVerdict::OutOfMemory ? FailureKind::Refused
                                                                                        : FailureKind::Damaged,
                    CReason::FromWords(reason));
        return v;
    }
    // Text beside a loaded picture is a warning, such as a JPEG whose missing rows are grey.
    if (reason[0])
        NoteWarning(CReason::FromWords(reason));
    return ReadVerdict::Read;
}

int CPictureLoader::GetWidthPixels() const
{
    int w = 0, h = 0;
    if (m_pPicture)
        Module().size(m_pPicture, &w, &h);
    return w;
}

int CPictureLoader::GetHeightPixels() const
{
    int w = 0, h = 0;
    if (m_pPicture)
        Module().size(m_pPicture, &w, &h);
    return h;
}

void CPictureLoader::Render(CDib& surface, int x, int y, int width, int height) const
{
    // The module writes three bytes for each pixel, so rows of another depth would be overwritten
    // wrongly.
    if (!m_pPicture || surface.GetBitCount() != 24 || !surface.GetBits())
        return;
    // Rows are bottom-up in memory: the module is handed the top row and a negative stride.
    Module().render(m_pPicture, surface.GetRowPtr(0), -surface.GetStride(), surface.GetWidth(), surface.GetHeight(), x,
                    y, width, height);
}

ReadVerdict ReadThroughPictureService(const CSourceFile& source, const CReadRequest& request, CSourcePicture& picture)
{
    CPictureLoader loader;
    if (const ReadVerdict opened = loader.OpenWithVerdict(source.fd, source.path); opened != ReadVerdict::Read)
        return opened;
    CDib& s = *picture.pixels;
    // Tests the size of the decoded picture, before memory for the image is requested.
    if (!DibSizeFits(loader.GetWidthPixels(), loader.GetHeightPixels()))
        return ReadVerdict::TooLarge;
    if (!s.Create(loader.GetWidthPixels(), loader.GetHeightPixels(), 24, 0, nullptr)) {
        NoteFailure(FailureStage::Read, FailureKind::Refused, "not enough memory for the picture");
        return ReadVerdict::OutOfMemory;
    }
    // Must precede Render, which blends with what the rows already hold: a pixel of alpha 0 leaves
    // the background as it is, one of 255 replaces it.
    if (request.background != 0)
        for (int y = 0; y < s.GetHeight(); ++y)
            PaintPixels(s.GetRowPtr(y), s.GetWidth(), request.background);
    loader.Render(s, 0, 0, s.GetWidth(), s.GetHeight());
    return ReadVerdict::Read;
}
