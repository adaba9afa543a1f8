// Repository archives: the input is an archive file. The reader must accept exactly the archives
// whose directory fits the file, and then deliver every member's bytes and lines as they lie in
// the file, through KvRepositoryFile and through "$<repository>:<name>" paths of KvFile. Plain
// line reading of the whole file is checked on the way.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fuzz/FuzzFiles.h"
#include "kvbase/core/KvException.h"
#include "kvbase/system/KvFile.h"
#include "kvbase/system/KvRepository.h"
#include "kvbase/system/KvRepositoryFile.h"

namespace {

// Members looked at per input; the rest only goes through the directory check.
constexpr size_t MAX_MEMBERS = 16;

struct Member {
    uint64_t offset;
    uint64_t size;
};

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The archive's directory by its layout, or false when the reader has to refuse the file.
bool expectedDirectory(const uint8_t* data, size_t size, std::map<std::string, Member>& members,
                       std::vector<std::string>& order) {
    if (size < KvRepository::HEADER_SIZE || std::memcmp(data, "REPOS", 5) != 0) {
        return false;
    }
    uint64_t count = le32(data + 18);
    uint64_t dataStart = KvRepository::HEADER_SIZE + count * KvRepository::RECORD_SIZE;
    if (dataStart > size) {
        return false;
    }
    for (uint64_t i = 0; i < count; i++) {
        const uint8_t* r = data + KvRepository::HEADER_SIZE + i * KvRepository::RECORD_SIZE;
        Member m{le32(r), le32(r + 4)};
        if (m.offset < dataStart || m.offset + m.size > size) {
            return false;
        }
        std::string name(reinterpret_cast<const char*>(r + 8),
                         strnlen(reinterpret_cast<const char*>(r + 8), KvRepository::NAME_SIZE));
        if (members.find(name) == members.end()) {
            order.push_back(name);
        }
        members[name] = m; // a repeated name: the last record counts
    }
    return true;
}

// Lines as line reading must give them: a line feed ends a line, one carriage return before it
// is dropped, bytes after the last line feed are a last line.
std::vector<std::string> expectedLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
        size_t end = lf > start && text[lf - 1] == '\r' ? lf - 1 : lf;
        lines.push_back(text.substr(start, end - start));
        start = lf + 1;
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

std::string str(const KvString& s) {
    return std::string(reinterpret_cast<const char*>(s.getBuf()), s.length());
}

void checkLines(KvFileIO& file, const std::string& expected, const std::string& what) {
    std::vector<std::string> lines = expectedLines(expected);
    KvString line;
    size_t n = 0;
    while (file.readln(line)) {
        if (n >= lines.size() || str(line) != lines[n]) {
            fuzzfiles::fail("line reading went wrong", what + ", line " + std::to_string(n));
        }
        n++;
    }
    if (n != lines.size()) {
        fuzzfiles::fail("line reading ended early", what);
    }
}

void checkMember(KvRepositoryFile& archive, const std::string& name, const std::string& bytes) {
    archive.load(name.c_str());
    if (archive.getSize() != bytes.size() || archive.getPos() != 0) {
        fuzzfiles::fail("member size or start position wrong", name);
    }
    std::vector<char> buffer(bytes.size() + 1);
    archive.read(buffer.data(), static_cast<KvULong>(bytes.size()));
    if (std::memcmp(buffer.data(), bytes.data(), bytes.size()) != 0) {
        fuzzfiles::fail("member bytes differ from the archive", name);
    }
    try {
        archive.readByte();
        fuzzfiles::fail("read past the member's end", name);
    } catch (const KvEOFException&) {
    }

    archive.setPosMode(KvFileIO::POS_BEGIN);
    archive.setPos(0);
    checkLines(archive, bytes, "member " + name);

    if (!bytes.empty()) {
        archive.setPosMode(KvFileIO::POS_END);
        archive.setPos(-1);
        if (archive.readByte() != static_cast<unsigned char>(bytes.back())) {
            fuzzfiles::fail("last byte of the member wrong", name);
        }
        archive.setPosMode(KvFileIO::POS_BEGIN);
        archive.setPos(static_cast<int>(bytes.size() / 2));
        archive.skip(static_cast<int>(bytes.size()));
        if (archive.getPos() != bytes.size()) {
            fuzzfiles::fail("skip went past the member's end", name);
        }
    }

    // The same member through a path, as settings and other files name it.
    KvFile viaPath;
    viaPath.open(("$" + fuzzfiles::scratchDirectory() + "/archive.rep:" + name).c_str(), false);
    checkLines(viaPath, bytes, "path to member " + name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzzfiles::writeFile("archive.rep", data, size);
    std::string text(reinterpret_cast<const char*>(data), size);

    {
        KvFile plain;
        plain.open(path.c_str(), false);
        checkLines(plain, text, "plain file");
    }

    std::map<std::string, Member> members;
    std::vector<std::string> order;
    bool valid = expectedDirectory(data, size, members, order);
    {
        KvRepositoryFile archive;
        try {
            archive.open(path.c_str(), nullptr);
        } catch (const KvRepositoryFileException&) {
            if (valid) {
                fuzzfiles::fail("a sound archive was refused", "");
            }
            return 0;
        }
        if (!valid) {
            fuzzfiles::fail("a damaged archive was accepted", "");
        }
        for (size_t i = 0; i < order.size() && i < MAX_MEMBERS; i++) {
            const Member& m = members[order[i]];
            checkMember(archive, order[i], text.substr(m.offset, m.size));
        }
        try {
            archive.load("\x01 no such member");
            if (members.count("\x01 no such member") == 0) {
                fuzzfiles::fail("a missing member was found", "");
            }
        } catch (const KvFileNotFoundException&) {
        }
    }
    if (KvRepositoryFile::isCached(path.c_str())) {
        fuzzfiles::fail("the archive's directory stayed cached after its last member closed", "");
    }
    return 0;
}
