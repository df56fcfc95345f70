#pragma once
// Path and file helpers. Paths are wide strings (one wchar_t per code point) of the Linux file
// system, "/" being the separator; they are converted to UTF-8 for system calls. Stateless
// except for the one path an object holds; any thread, except the choosers (UI thread).

#include <cstdint>
#include <string>

#include "DesktopHooks.h"
#include "TesselExport.h"
#include "platform/WindowMessages.h"

class TESSEL_API File {
  public:
    enum FileType {
        PDF = 0,
        DOC,
        DOCX,
        RTF,
        XLS,
        XLSX,
        PPT,
        PPTX,
        TXT,
        PNG,
        JPG,
        BMP,
        ICO,
        GIF,
        EXIF,
        TIFF,
        WMF,
        EMF,
        NONE
    };

    File() = default;
    explicit File(const std::wstring& path);
    File(const File&) = default;
    File(File&&) noexcept = default;
    File& operator=(const File&) = default;
    File& operator=(File&&) noexcept = default;
    virtual ~File();

    void Path(const std::wstring& value) { path = value; }
    const std::wstring& Path() const { return path; }

    // Replaces the held path by Directory(path) + "/" + name; the file on disk is not touched.
    void Rename(const std::wstring& name);

    // The text after the last "/" (the whole path when there is none).
    std::wstring Name() const { return Name(path); }
    static std::wstring Name(const std::wstring& path);

    // The file's size in bytes; -1 when its status cannot be read.
    std::int64_t BytesSize() const { return BytesSize(path); }
    static std::int64_t BytesSize(const std::wstring& path);

    // The text after the last "/" up to the last dot; without a dot after the last "/", the
    // whole name.
    static std::wstring Basename(const std::wstring& path);
    // The text after the last dot, lower-cased; the whole path lower-cased when there is no dot.
    static std::wstring Extension(const std::wstring& path);
    // The text before the last "/" (empty when there is none); for an empty path, the folder of
    // the running executable.
    static std::wstring Directory(const std::wstring& path);
    // The running executable's full path.
    static std::wstring FullPath();
    // The temporary folder ($TMPDIR or /tmp), ending with "/".
    static std::wstring TempPath();
    static bool Exist(const std::wstring& path);
    // Entries that are not folders among those matching `pattern` (a folder, "/" and a wildcard
    // name such as "/videos/*.mp4"); -1 when the folder cannot be read or nothing matches.
    static int CountFileInDir(const std::wstring& pattern);
    // Creates every missing folder of the path (permissions from the umask); true when the path
    // exists afterwards.
    static bool CreateDeepDirectory(const std::wstring& path);

    // Desktop operations through the hooks the ui library installs (DesktopHooks.h).
    // OpenFileBySystem returns a value above 32 on success and 0 on failure, as callers test.
    // Their paths are the file's own bytes; `failed` is called when the launcher fails later.
    static int OpenFileBySystem(const std::string& path, tessel::DesktopFailed failed = {});
    static bool OpenDirAndSelectFile(const std::string& path, tessel::DesktopFailed failed = {});
    static std::wstring ChooseDirectory(platform::WindowHandle owner);
    // `filter` is a list of description/pattern pairs, each zero-terminated, ending with an
    // empty one ("Videos\0*.mp4;*.mkv\0\0"); `text` has no effect. Returns each chosen file's
    // full path followed by "\n"; empty when cancelled.
    static std::wstring SelectMultiFiles(platform::WindowHandle owner, const std::wstring& text,
                                         const wchar_t* filter, int filterIndex);

    // "pdf", "doc", ... for the FileType values; empty for NONE and for any other value.
    static std::wstring FileTypeToString(FileType type);

  private:
    std::wstring path;
};
