#include "device/HidapiBackend.h"

#include <dirent.h>
#include <hidapi/hidapi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <vector>

#include "device/SimulatedSensor.h"

namespace {

constexpr std::size_t kMaxDescriptorSize = 4096;
constexpr std::int64_t kMaxReportBytes = 65535;

std::uint32_t ItemValue(const std::uint8_t* data, int size) {
  std::uint32_t v = 0;
  for (int i = 0; i < size; ++i) v |= static_cast<std::uint32_t>(data[i]) << (8 * i);
  return v;
}

MString FromWide(const wchar_t* text) {
  MString s;
  if (text == nullptr) return s;
  for (; *text != 0; ++text) {
    const auto c = static_cast<std::uint32_t>(*text);
    s.Append(static_cast<char16_t>(c <= 0xFFFF ? c : u'?'));
  }
  return s;
}

struct NodeId {
  ino_t inode = 0;
  dev_t rdev = 0;
  bool ok = false;
};

NodeId StatNode(const std::string& path) {
  NodeId id;
  struct stat st {};
  if (!path.empty() && ::stat(path.c_str(), &st) == 0) {
    id.inode = st.st_ino;
    id.rdev = st.st_rdev;
    id.ok = true;
  }
  return id;
}

class HidapiDevice : public HidDevice {
public:
  HidapiDevice(HidDeviceInfo info, hid_device* handle, int featureLength)
      : HidDevice(std::move(info)), handle_(handle), featureLength_(featureLength),
        node_(StatNode(Info().path)) {}
  ~HidapiDevice() override { hid_close(handle_); }

  int FeatureReportLength() override { return featureLength_; }

  bool GetFeature(std::uint8_t* buffer, int length) override {
    if (buffer == nullptr || length < 1 || IsGone()) return false;
    buffer[0] = 0;
    if (hid_get_feature_report(handle_, buffer, static_cast<std::size_t>(length)) >= 0) return true;
    Failed();
    return false;
  }

  bool SetFeature(const std::uint8_t* buffer, int length) override {
    if (buffer == nullptr || length < 1 || IsGone()) return false;
    if (hid_send_feature_report(handle_, buffer, static_cast<std::size_t>(length)) >= 0) return true;
    Failed();
    return false;
  }

  bool IsGone() override { return gone_.load(); }
  std::string TransferErrorText() override { return error_; }

private:
  // hidapi keeps the reason with the handle only until the next call on it,
  // so it is taken at once.
  void Failed() {
    error_ = FromWide(hid_error(handle_)).Utf8();
    CheckGone();
  }

  // A failed transfer on a vanished or re-created node means the unit was
  // unplugged; the open handle will never work again.
  void CheckGone() {
    const NodeId now = StatNode(Info().path);
    if (!now.ok || !node_.ok || now.inode != node_.inode || now.rdev != node_.rdev) gone_.store(true);
  }

  hid_device* handle_;
  int featureLength_;
  NodeId node_;
  std::atomic<bool> gone_{false};
  std::string error_;  // of the last failed transfer
};

int ReadFeatureLength(const std::string& devicePath) {
  const std::string path = HidrawDescriptorPath(devicePath);
  if (path.empty()) return 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return 0;
  std::vector<std::uint8_t> bytes(kMaxDescriptorSize);
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  const int length = FeatureReportLengthFromDescriptor(bytes.data(), got);
  return length < 0 ? 0 : length;
}

}  // namespace

int FeatureReportLengthFromDescriptor(const std::uint8_t* descriptor, std::size_t size) {
  if (descriptor == nullptr) return size == 0 ? 0 : -1;
  struct Globals {
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint32_t reportId = 0;
  };
  Globals g;
  std::vector<Globals> stack;
  // Feature bits per report ID (IDs are one byte).
  std::vector<std::int64_t> bits(256, 0);
  bool anyFeature = false;
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t prefix = descriptor[i];
    if (prefix == 0xFE) {  // long item: prefix, data size, tag, data
      if (size - i < 3) return -1;
      const std::size_t dataSize = descriptor[i + 1];
      if (size - i - 3 < dataSize) return -1;
      i += 3 + dataSize;
      continue;
    }
    static const int kSizes[4] = {0, 1, 2, 4};
    const int dataSize = kSizes[prefix & 3];
    if (size - i - 1 < static_cast<std::size_t>(dataSize)) return -1;
    const std::uint32_t value = ItemValue(descriptor + i + 1, dataSize);
    const int type = (prefix >> 2) & 3;
    const int tag = prefix >> 4;
    if (type == 1) {  // global
      switch (tag) {
        case 7: g.reportSize = value; break;
        case 8: g.reportId = value & 0xFF; break;
        case 9: g.reportCount = value; break;
        case 10: if (stack.size() < 64) stack.push_back(g); break;
        case 11: if (!stack.empty()) { g = stack.back(); stack.pop_back(); } break;
        default: break;
      }
    } else if (type == 0 && tag == 11) {  // main item Feature
      // Either factor alone beyond the limit would overflow the product.
      if (g.reportCount != 0 && g.reportSize > kMaxReportBytes * 8) return -1;
      if (g.reportSize != 0 && g.reportCount > kMaxReportBytes * 8) return -1;
      std::int64_t& b = bits[g.reportId];
      b += static_cast<std::int64_t>(g.reportSize) * static_cast<std::int64_t>(g.reportCount);
      if (b > kMaxReportBytes * 8) return -1;
      anyFeature = true;
    }
    i += 1 + static_cast<std::size_t>(dataSize);
  }
  if (!anyFeature) return 0;
  const std::int64_t longest = *std::max_element(bits.begin(), bits.end());
  const std::int64_t bytes = (longest + 7) / 8 + 1;
  if (bytes > kMaxReportBytes) return -1;
  return static_cast<int>(bytes);
}

std::string HidrawDescriptorPath(const std::string& devicePath) {
  static const std::string kPrefix = "/dev/hidraw";
  if (devicePath.size() <= kPrefix.size() || devicePath.compare(0, kPrefix.size(), kPrefix) != 0) return {};
  const std::string number = devicePath.substr(kPrefix.size());
  if (!std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) return {};
  return "/sys/class/hidraw/hidraw" + number + "/device/report_descriptor";
}

HidapiBackend::HidapiBackend() : initialised_(hid_init() == 0) {}

HidapiBackend::~HidapiBackend() = default;  // hid_exit would pull the library from under open devices

std::vector<HidDeviceInfo> HidapiBackend::Enumerate() {
  std::vector<HidDeviceInfo> list;
  if (!initialised_) return list;
  hid_device_info* all = hid_enumerate(0, 0);
  for (hid_device_info* d = all; d != nullptr; d = d->next) {
    HidDeviceInfo info;
    info.path = d->path != nullptr ? d->path : "";
    info.vendorId = d->vendor_id;
    info.productId = d->product_id;
    info.manufacturer = FromWide(d->manufacturer_string);
    info.product = FromWide(d->product_string);
    list.push_back(std::move(info));
  }
  hid_free_enumeration(all);
  return list;
}

std::uint64_t HidrawListStamp(const std::string& classFolder, const std::string& devFolder) {
  // FNV-1a over the sorted node names and their inode numbers.
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(classFolder.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      if (std::string(e->d_name).rfind("hidraw", 0) == 0) names.emplace_back(e->d_name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  };
  for (const std::string& name : names) {
    mix(name.data(), name.size() + 1);
    const NodeId id = StatNode(devFolder + "/" + name);
    mix(&id.inode, sizeof id.inode);
  }
  return h;
}

std::uint64_t HidapiBackend::ListStamp() { return HidrawListStamp("/sys/class/hidraw", "/dev"); }

std::unique_ptr<HidDevice> HidapiBackend::OpenDevice(const HidDeviceInfo& info, HidOpenError& error) {
  if (!initialised_) {
    error.text = "hidapi could not be initialised";
    return nullptr;
  }
  if (info.path.empty()) {
    error.text = "no device path";
    return nullptr;
  }
  hid_device* handle = hid_open_path(info.path.c_str());
  if (handle == nullptr) {
    error.text = FromWide(hid_error(nullptr)).Utf8();
    // hidapi's text is not meant for decisions; the node itself says whether
    // this user may use it.
    error.denied = ::access(info.path.c_str(), R_OK | W_OK) != 0 && errno == EACCES;
    if (error.text.empty()) error.text = error.denied ? "permission denied" : "the device cannot be opened";
    return nullptr;
  }
  return std::make_unique<HidapiDevice>(info, handle, ReadFeatureLength(info.path));
}

std::shared_ptr<HidBackend> CreateHidapiBackend() { return std::make_shared<HidapiBackend>(); }

std::shared_ptr<HidBackend> CreateHidBackend(HidBackendKind kind, MClock& clock) {
  if (kind == HidBackendKind::Simulated) {
    auto backend = std::make_shared<SimulatedHidBackend>(clock);
    backend->AddSensor(SimulatedSensorSettings());
    return backend;
  }
  return CreateHidapiBackend();
}
