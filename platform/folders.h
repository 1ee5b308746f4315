// Where Tolvan keeps its programs, its settings and its runtime files.
//
// Program folder: the folder of the running program file, with a trailing '/'.
// Setting folder: data root + "Orvantis/Tolvan/", data root /var/lib unless
//   TOLVAN_DATA_DIR names another one.
// Runtime folder: /run/Orvantis/Tolvan/ unless TOLVAN_RUNTIME_DIR names another one
//   (sockets, locks).
// Every folder text ends with '/'. The functions only compute names; creating the folders
// is the caller's business (EnsureFolder).
#pragma once

#include <string>

namespace tolvan::platform {

inline constexpr const char* kDataRootEnv = "TOLVAN_DATA_DIR";
inline constexpr const char* kRuntimeDirEnv = "TOLVAN_RUNTIME_DIR";
inline constexpr const char* kDefaultDataRoot = "/var/lib";
inline constexpr const char* kDefaultRuntimeDir = "/run/Orvantis/Tolvan";
inline constexpr const char* kVendorSubfolder = "Orvantis/Tolvan/";

// Folder of /proc/self/exe with a trailing '/'; empty when the link cannot be read.
std::string ProgramFolder();

// Data root (TOLVAN_DATA_DIR or /var/lib) + "Orvantis/Tolvan/".
std::string SettingFolder();

// TOLVAN_RUNTIME_DIR or /run/Orvantis/Tolvan, with a trailing '/'.
std::string RuntimeFolder();

// Creates `path` and its missing parents with `mode`. Returns 0, or -1 with `error` set to
// a text naming the failing folder and the system's reason.
int EnsureFolder(const std::string& path, unsigned mode, std::string* error);

// Appends a trailing '/' unless the text already ends with one (or is empty).
std::string WithTrailingSlash(std::string path);

}  // namespace tolvan::platform
