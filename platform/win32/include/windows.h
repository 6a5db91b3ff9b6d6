// Windows-shaped services of the port: the types, constants and calls that the
// engine, the programs and the plug-ins use, implemented on Linux by
// libzelvo_win32.so. Values follow the public Win32 documentation, because
// stored files and plug-ins carry them. Paths are Windows paths ("Z:\a\b");
// they become POSIX paths only inside the layer, at the file-system boundary.
#pragma once

#include <cstddef>
#include <cstdint>

#define WIN32_API __attribute__((visibility("default")))

#define WINAPI
#define CALLBACK
#define APIENTRY

// ---- basic types -----------------------------------------------------------
typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;  // 32 bits, as on Windows
typedef int32_t LONG;    // 32 bits, as on Windows
typedef uint32_t ULONG;
typedef unsigned int UINT;
typedef int INT;
typedef char CHAR;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef float FLOAT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef uintptr_t ULONG_PTR;
typedef intptr_t LONG_PTR;
typedef ULONG_PTR DWORD_PTR;
typedef LONG HRESULT;
typedef DWORD REGSAM;
typedef void* HANDLE;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef BOOL* LPBOOL;

#define TRUE 1
#define FALSE 0
#define MAX_PATH 260
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

// Distinct handle types, so that a window is never passed as an instance.
#define ZELVO_DECLARE_HANDLE(name) \
  struct name##__;                 \
  typedef struct name##__* name
ZELVO_DECLARE_HANDLE(HWND);
ZELVO_DECLARE_HANDLE(HINSTANCE);
ZELVO_DECLARE_HANDLE(HKEY);
ZELVO_DECLARE_HANDLE(HICON);
ZELVO_DECLARE_HANDLE(HCURSOR);
ZELVO_DECLARE_HANDLE(HBRUSH);
ZELVO_DECLARE_HANDLE(HMENU);
ZELVO_DECLARE_HANDLE(HDC);
typedef HINSTANCE HMODULE;
typedef HKEY* PHKEY;

// A plain function pointer type, so that casting it to the real signature is
// the one cast the compiler accepts without a warning.
typedef void (*FARPROC)();

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID is 16 bytes");
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const GUID& REFIID;
typedef const GUID& REFCLSID;

inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
inline bool IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }

struct RECT {
  LONG left, top, right, bottom;
};
struct POINT {
  LONG x, y;
};
typedef RECT* LPRECT;
typedef POINT* LPPOINT;

struct SYSTEMTIME {
  WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

// ---- HRESULT and error codes -----------------------------------------------
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000

#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_BAD_FORMAT 11L
#define ERROR_NOT_SAME_DEVICE 17L
#define ERROR_NOT_READY 21L
#define ERROR_DISK_FULL 112L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_MR_MID_NOT_FOUND 317L
#define ERROR_IO_DEVICE 1117L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_NEGATIVE_SEEK 131L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_BAD_EXE_FORMAT 193L
#define ERROR_ENVVAR_NOT_FOUND 203L
#define ERROR_MORE_DATA 234L
#define ERROR_KEY_DELETED 1018L

// ---- modules and errors ----------------------------------------------------
extern "C" {
// Bare names are searched in: the running program's folder, the system
// folder, the current folder, then each folder of the layer's PATH.
WIN32_API HMODULE LoadLibraryA(LPCSTR fileName);
// Only symbols that the module itself defines; NULL for a NULL module.
WIN32_API FARPROC GetProcAddress(HMODULE module, LPCSTR name);
WIN32_API BOOL FreeLibrary(HMODULE module);
// NULL module: the running program. Answers in Windows form.
WIN32_API DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
WIN32_API HMODULE GetModuleHandleA(LPCSTR name);
WIN32_API DWORD GetLastError(void);
WIN32_API void SetLastError(DWORD code);
// Only FORMAT_MESSAGE_FROM_SYSTEM (with or without IGNORE_INSERTS): the text of
// an error code the layer sets, "\r\n" ended as Windows gives it; its length,
// 0 for an unknown code or a buffer too small.
WIN32_API DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                               DWORD size, void* arguments);
WIN32_API UINT GetSystemDirectoryA(LPSTR buffer, UINT size);
WIN32_API DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
WIN32_API BOOL SetCurrentDirectoryA(LPCSTR path);
WIN32_API void OutputDebugStringA(LPCSTR text);
// number * numerator / denominator through 64 bits, rounded to the nearest
// integer, halves away from zero; -1 on overflow or a zero denominator.
WIN32_API int MulDiv(int number, int numerator, int denominator);

// ---- environment block (the layer's own; the process environment is not changed)
WIN32_API DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
WIN32_API BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value);

// ---- files -----------------------------------------------------------------
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_WRITE_DATA 0x0002u
// Alone (without GENERIC_WRITE or FILE_WRITE_DATA): every write goes to the end
// of the file, in one piece, even with other writers of the file.
#define FILE_APPEND_DATA 0x0004u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define MOVEFILE_REPLACE_EXISTING 0x1u

struct FILETIME {
  DWORD dwLowDateTime, dwHighDateTime;
};
struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime, ftLastAccessTime, ftLastWriteTime;
  DWORD nFileSizeHigh, nFileSizeLow;
  DWORD dwReserved0, dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
};
typedef WIN32_FIND_DATAA* LPWIN32_FIND_DATAA;

WIN32_API HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                             DWORD disposition, DWORD flags, HANDLE templateFile);
WIN32_API BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void* overlapped);
WIN32_API BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, void* overlapped);
WIN32_API DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
WIN32_API DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
WIN32_API BOOL CloseHandle(HANDLE handle);
WIN32_API BOOL DeleteFileA(LPCSTR name);
WIN32_API BOOL CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES security);
WIN32_API BOOL RemoveDirectoryA(LPCSTR name);
WIN32_API BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
WIN32_API BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists);
WIN32_API DWORD GetFileAttributesA(LPCSTR name);
WIN32_API HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
WIN32_API BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data);
WIN32_API BOOL FindClose(HANDLE find);
WIN32_API DWORD GetTempPathA(DWORD size, LPSTR buffer);

// ---- registry (file-backed, one file per hive) ------------------------------
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))
#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_MULTI_SZ 7u
#define REG_OPTION_NON_VOLATILE 0u
#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u
#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_ALL_ACCESS 0xF003Fu

WIN32_API LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                               REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                               LPDWORD disposition);
WIN32_API LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
WIN32_API LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                LPDWORD dataSize);
WIN32_API LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                              DWORD dataSize);
WIN32_API LONG RegDeleteValueA(HKEY key, LPCSTR valueName);
WIN32_API LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);
WIN32_API LONG RegCloseKey(HKEY key);

// ---- message boxes ---------------------------------------------------------
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_ICONHAND 0x00000010u
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON2 0x00000100u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TOPMOST 0x00040000u
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// Writes caption and text to stderr and keeps a record (see win32_ext.h);
// the answer comes from the scripted answers, else the default button.
WIN32_API int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// ---- locks, time, threads --------------------------------------------------
// Recursive, like the Windows critical section.
struct CRITICAL_SECTION {
  void* impl;
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;
WIN32_API void InitializeCriticalSection(LPCRITICAL_SECTION section);
WIN32_API void EnterCriticalSection(LPCRITICAL_SECTION section);
WIN32_API void LeaveCriticalSection(LPCRITICAL_SECTION section);
WIN32_API void DeleteCriticalSection(LPCRITICAL_SECTION section);

WIN32_API DWORD GetTickCount(void);
WIN32_API void Sleep(DWORD milliseconds);
WIN32_API void GetLocalTime(SYSTEMTIME* time);

#define LOCALE_SYSTEM_DEFAULT 0x0800u
#define LOCALE_USER_DEFAULT 0x0400u
#define TIME_NOMINUTESORSECONDS 0x00000001u
#define TIME_NOSECONDS 0x00000002u
#define TIME_NOTIMEMARKER 0x00000004u
#define TIME_FORCE24HOURFORMAT 0x00000008u
// Picture formats ("HH':'mm':'ss", "yyyy'-'MM'-'dd"); NULL time = now.
WIN32_API int GetTimeFormatA(DWORD locale, DWORD flags, const SYSTEMTIME* time, LPCSTR format, LPSTR buffer,
                             int size);
WIN32_API int GetDateFormatA(DWORD locale, DWORD flags, const SYSTEMTIME* time, LPCSTR format, LPSTR buffer,
                             int size);

// ---- COM -------------------------------------------------------------------
WIN32_API HRESULT CoCreateGuid(GUID* guid);

// ---- C run-time of the platform ------------------------------------------
// The Windows run-time's generator (seed * 214013 + 2531011, bits 16..30):
// one process-wide state, never seeded by the system. The layer's definitions
// (exported from libzelvo_win32.so) take the place of the C library's rand and
// srand in every module of a process that links the layer.
int rand(void) noexcept;
void srand(unsigned int seed) noexcept;
// Windows output: "3." for 3; trailing zeros dropped; exponent form when
// the value does not fit the digits.
WIN32_API char* _gcvt(double value, int digits, char* buffer);
WIN32_API int _stricmp(const char* a, const char* b);
WIN32_API int _strnicmp(const char* a, const char* b, size_t n);
}  // extern "C"

#include "winuser.h"
#include "winresources.h"
