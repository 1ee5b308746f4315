/*
 * Each of the four writes first checks MayWriteRegistry for the caller's uid and, when refused,
 * returns kAccessDenied before the store is reached. SetValue alone goes further: the store's
 * CheckValue, then a scan request built from the value and the caller's pid goes to the judge.
 * Only a refusal from a judge that got a request stops it. Then the store writes.
 */
#include "registry/registry_write_path.h"

#include <memory>

#include "registry/registry_scan_request.h"

namespace tolvan {

using platform::RegistryStatus;

namespace {

// The refusal shared by all four operations, naming the uid and the full key. `error` may be null;
// the status is kAccessDenied either way.
RegistryStatus Denied(const RegistryCaller& caller, platform::RegistryRoot root,
                      std::string_view path, std::string* error) {
  if (error)
    *error = "access denied: user " + std::to_string(caller.uid) + " may not change " +
             platform::RegistryKeyName(root, path);
  return RegistryStatus::kAccessDenied;
}

}  // namespace

RegistryStatus RegistryWritePath::CreateKey(const RegistryCaller& caller,
                                            platform::RegistryRoot root, std::string_view path,
                                            std::string* error) {
  // Refused here, the store is never called, so no key is created.
  if (!platform::MayWriteRegistry(caller.uid, root, path))
    return Denied(caller, root, path, error);
  return store_->CreateKey(root, path, error);
}

RegistryStatus RegistryWritePath::SetValue(const RegistryCaller& caller,
                                           platform::RegistryRoot root, std::string_view path,
                                           std::string_view name, uint32_t type,
                                           std::string_view data, std::string* error) {
  if (!platform::MayWriteRegistry(caller.uid, root, path))
    return Denied(caller, root, path, error);
  // Validation before the verdict: bad names, types or sizes return the store's own status and
  // never reach the judge.
  RegistryStatus status = platform::RegistryStore::CheckValue(root, path, name, type, data, error);
  if (status != RegistryStatus::kOk) return status;
  // The request is 4 KiB: off the stack of a thread that may be one of many.
  auto request = std::make_unique<ScanRequest>();
  // When BuildRegistryScanRequest returns false, for example for data over kMaxDataBytes, the
  // judge is not asked and the write goes ahead.
  if (BuildRegistryScanRequest(root, path, name, type, data, caller.pid, request.get()) &&
      !judge_->Allows(*request)) {
    if (error)
      *error = "access denied: a protection rule blocks writing value \"" + std::string(name) +
               "\" of " + platform::RegistryKeyName(root, path);
    return RegistryStatus::kAccessDenied;
  }
  // Reached only after the verdict, so a blocked write to a missing key leaves no new key behind.
  return store_->SetValue(root, path, name, type, data, error);
}

RegistryStatus RegistryWritePath::DeleteValue(const RegistryCaller& caller,
                                              platform::RegistryRoot root,
                                              std::string_view path, std::string_view name,
                                              std::string* error) {
  // Deleting a value is checked for permission only and never judged, as are CreateKey and
  // DeleteKey.
  if (!platform::MayWriteRegistry(caller.uid, root, path))
    return Denied(caller, root, path, error);
  return store_->DeleteValue(root, path, name, error);
}

RegistryStatus RegistryWritePath::DeleteKey(const RegistryCaller& caller,
                                            platform::RegistryRoot root, std::string_view path,
                                            std::string* error) {
  if (!platform::MayWriteRegistry(caller.uid, root, path))
    return Denied(caller, root, path, error);
  return store_->DeleteKey(root, path, error);
}

}  // namespace tolvan
