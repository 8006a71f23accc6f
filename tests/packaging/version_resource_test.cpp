// The built shotname.exe carries its version resource and its application
// manifest, read back as Windows' own file properties and loader read them.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kProgram = SHOTNAME_PROGRAM;

std::vector<char> version_info() {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeA(kProgram, &ignored);
  if (size == 0) return {};
  std::vector<char> info(size);
  if (!::GetFileVersionInfoA(kProgram, 0, size, info.data())) return {};
  return info;
}

std::string version_string(std::vector<char>& info, const std::string& block, const char* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::string path = "\\StringFileInfo\\" + block + "\\" + name;
  if (!::VerQueryValueA(info.data(), path.c_str(), &value, &length) || length == 0) return "(missing)";
  return std::string(static_cast<const char*>(value), ::strnlen(static_cast<const char*>(value), length));
}

TEST(VersionResource, NumbersAreTheProjectVersion) {
  std::vector<char> info = version_info();
  ASSERT_FALSE(info.empty()) << "no version resource in " << kProgram;
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueA(info.data(), "\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), SHOTNAME_VERSION_MAJOR);
  EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), SHOTNAME_VERSION_MINOR);
  EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), SHOTNAME_VERSION_PATCH);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

// Both the Chinese and the English block name the product, its version and
// its copyright; Explorer shows the one of the user's language.
TEST(VersionResource, ChineseAndEnglishTexts) {
  std::vector<char> info = version_info();
  ASSERT_FALSE(info.empty());
  for (const std::string block : {"080404b0", "040904b0"}) {
    SCOPED_TRACE(block);
    EXPECT_EQ(version_string(info, block, "ProductName"), "shotname");
    EXPECT_EQ(version_string(info, block, "FileVersion"), SHOTNAME_VERSION);
    EXPECT_EQ(version_string(info, block, "ProductVersion"), SHOTNAME_VERSION);
    EXPECT_EQ(version_string(info, block, "OriginalFilename"), "shotname.exe");
    EXPECT_NE(version_string(info, block, "LegalCopyright").find("The shotname developers"), std::string::npos);
    EXPECT_NE(version_string(info, block, "FileDescription"), "(missing)");
  }
  EXPECT_EQ(version_string(info, "040904b0", "FileDescription"), SHOTNAME_DESCRIPTION);

  // The Chinese description, read as UTF-16, is the program's title.
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\StringFileInfo\\080404b0\\FileDescription", &value, &length));
  EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(value)),
            L"\x6309\x62cd\x6444\x65f6\x95f4\x5bf9JPG\x7167\x7247\x6587\x4ef6"
            L"\x91cd\x65b0\x547d\x540d\x7684\x5c0f"
            L"\x7a0b\x5e8f");
}

// The manifest that the loader reads (resource 1 of type RT_MANIFEST) asks
// for no elevation and for UTF-8 as the program's ANSI code page, so that its
// command line and file calls hold every character; it does not ask for long
// paths, which would move the limits a path has always had.
TEST(Manifest, AsInvokerWithUtf8AndNoLongPaths) {
  HMODULE module = ::LoadLibraryExA(kProgram, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr) << "cannot load " << kProgram;
  HRSRC resource = ::FindResourceA(module, MAKEINTRESOURCEA(1),
                                   MAKEINTRESOURCEA(24));  // RT_MANIFEST
  ASSERT_NE(resource, nullptr) << "no manifest resource";
  const DWORD size = ::SizeofResource(module, resource);
  HGLOBAL loaded = ::LoadResource(module, resource);
  ASSERT_NE(loaded, nullptr);
  const std::string manifest(static_cast<const char*>(::LockResource(loaded)), size);
  ::FreeLibrary(module);

  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"), std::string::npos) << "Windows 7";
  EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos) << "Windows 10 and 11";
  EXPECT_NE(manifest.find("version=\"" SHOTNAME_VERSION ".0\""), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8"
                          "</activeCodePage>"),
            std::string::npos)
      << manifest;
  EXPECT_EQ(manifest.find("longPathAware"), std::string::npos) << manifest;
}

}  // namespace
