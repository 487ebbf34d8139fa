// Build tool: reads the front end's build folder and the icon set and writes
// the C++ source of the embedded tables. Each file becomes one brotli stream
// (quality 11, 22-bit window); script files get their content-security hash.
//
//   orvane-embed-assets <web build folder> <icon folder> <output .cc>
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct File {
  std::string path;  // "/assets/x.js"
  std::string plain;
  std::string stored;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string compress(const std::string& plain) {
  std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 64, '\0');
  size_t out_size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, plain.size(),
                             reinterpret_cast<const uint8_t*>(plain.data()), &out_size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(out_size);
  return out;
}

std::string script_hash(const std::string& plain) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(plain.data()), plain.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

bool is_script(const std::string& path) {
  auto ends = [&](std::string_view s) {
    return path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0;
  };
  return ends(".js") || ends(".mjs");
}

// Octal escapes never swallow a following digit beyond three, unlike \x.
void write_bytes(std::ostream& out, const std::string& bytes) {
  out << "    \"";
  int col = 0;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out << c;
      col += 1;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out << buf;
      col += 4;
    }
    if (col >= 96) {
      out << "\"\n    \"";
      col = 0;
    }
  }
  out << "\"";
}

std::string cpp_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: orvane-embed-assets <web build folder> <icon folder> <output .cc>\n";
    return 2;
  }
  try {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
    const fs::path web_dir = argv[1], icon_dir = argv[2], out_path = argv[3];
    if (!fs::is_directory(web_dir))
      throw std::runtime_error("no build folder at " + web_dir.string());

    std::vector<File> files;
    for (const auto& entry : fs::recursive_directory_iterator(web_dir)) {
      if (!entry.is_regular_file()) continue;
      std::string rel = fs::relative(entry.path(), web_dir).generic_string();
      files.push_back({"/" + rel, read_file(entry.path()), {}});
    }
    if (files.empty()) throw std::runtime_error("the build folder is empty");
    std::sort(files.begin(), files.end(),
              [](const File& a, const File& b) { return a.path < b.path; });
    // The largest files first so the slowest compressions overlap.
    std::vector<File*> work;
    for (auto& f : files) work.push_back(&f);
    std::sort(work.begin(), work.end(),
              [](File* a, File* b) { return a->plain.size() > b->plain.size(); });
    {
      std::atomic<size_t> next{0};
      std::vector<std::thread> pool;
      unsigned n = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
      for (unsigned i = 0; i < n; ++i) {
        pool.emplace_back([&] {
          for (size_t k; (k = next++) < work.size();) work[k]->stored = compress(work[k]->plain);
        });
      }
      for (auto& t : pool) t.join();
    }

    std::vector<std::string> hashes;
    std::vector<std::string> pages;
    for (const auto& f : files) {
      if (is_script(f.path)) hashes.push_back(script_hash(f.plain));
      if (f.path.size() > 5 && f.path.ends_with(".html")) pages.push_back(f.path);
    }
    std::sort(hashes.begin(), hashes.end());

    std::map<int, std::string> icons;
    if (fs::is_directory(icon_dir)) {
      for (const auto& entry : fs::directory_iterator(icon_dir)) {
        std::string name = entry.path().filename().string();
        int size = 0;
        if (std::sscanf(name.c_str(), "icon-%d.png", &size) == 1 && size > 0) {
          icons[size] = read_file(entry.path());
        }
      }
    }

    std::ostringstream out;
    out << "// Generated by orvane-embed-assets from the front end's build. Do not edit.\n"
           "#include <array>\n#include <cstdint>\n\n#include \"assets/asset_table.h\"\n\n"
           "namespace orvane::host::assets {\nnamespace {\n\n";
    for (size_t i = 0; i < files.size(); ++i) {
      out << "// " << files[i].path << ": " << files[i].plain.size() << " bytes plain\n";
      out << "alignas(16) constexpr char kFile" << i << "[] =\n";
      write_bytes(out, files[i].stored);
      out << ";\n\n";
    }
    for (const auto& [size, png] : icons) {
      out << "alignas(16) constexpr char kIcon" << size << "[] =\n";
      write_bytes(out, png);
      out << ";\n\n";
    }
    out << "template <size_t N>\nstd::span<const std::uint8_t> bytes(const char (&a)[N]) {\n"
           "  return {reinterpret_cast<const std::uint8_t*>(a), N - 1};\n}\n\n"
           "}  // namespace\n\n"
           "const AssetTable& embedded_assets() {\n"
           "  static const AssetTable table(\n      {\n";
    for (size_t i = 0; i < files.size(); ++i) {
      out << "          {" << cpp_string(files[i].path) << ", bytes(kFile" << i << "), "
          << files[i].plain.size() << "},\n";
    }
    out << "      },\n      {\n";
    for (const auto& h : hashes) out << "          " << cpp_string(h) << ",\n";
    out << "      },\n      {\n";
    for (const auto& p : pages) out << "          {" << cpp_string(p) << ", {}},\n";
    out << "      });\n  return table;\n}\n\n"
           "std::span<const EmbeddedIcon> embedded_icons() {\n"
           "  static const EmbeddedIcon icons[] = {\n";
    for (const auto& [size, png] : icons) {
      out << "      {" << size << ", bytes(kIcon" << size << ")},\n";
    }
    if (icons.empty()) out << "      {0, {}},\n";
    out << "  };\n  return {icons, " << icons.size()
        << "};\n}\n\n"
           "}  // namespace orvane::host::assets\n";

    // Leave an unchanged output alone so nothing downstream rebuilds.
    const std::string text = out.str();
    if (fs::exists(out_path) && read_file(out_path) == text) return 0;
    fs::create_directories(out_path.parent_path());
    std::ofstream f(out_path, std::ios::binary);
    f << text;
    if (!f) throw std::runtime_error("cannot write " + out_path.string());
  } catch (const std::exception& e) {
    std::cerr << "orvane-embed-assets: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
