#include "kvbase/core/KvException.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr KvULong ResultSize = 1024;

// Texts for a KvMemoryException whose own message could not be allocated; built at load time.
const KvString lostMessage("Out of memory.");
const KvString lostMemoryText("KvMemoryException: Out of memory.");

// Non-zero while this thread builds a KvMemoryException message: a failure inside it must not
// build yet another message.
thread_local int buildingMemoryException = 0;

// The system's words for code, or null when it has none: strerror_r invents "Unknown error N"
// for codes it does not know.
const char* systemText(KvULong code, char* buffer, size_t size) {
    const int n = static_cast<int>(code);
    if (strerrorname_np(n) == nullptr) {
        return nullptr;
    }
    return strerror_r(n, buffer, size);
}

} // namespace

KvException::KvException()
    : id(0), name("KvException"), message(), sysErr(0), result(), messageLost(false) {}

KvException::KvException(const char* message)
    : id(0), name("KvException"), message(message), sysErr(0), result(), messageLost(false) {}

KvException::KvException(const char* message, int id)
    : id(id), name("KvException"), message(message), sysErr(0), result(), messageLost(false) {}

KvException::KvException(const KvException& other)
    : id(other.id), name(other.name), message(other.message), sysErr(other.sysErr), result(),
      messageLost(other.messageLost) {}

KvException::KvException(const KvException& cause, const char* message, int id)
    : id(0), name("KvException"), message(), sysErr(0), result(), messageLost(false) {
    set("KvException", cause, message, id);
}

KvException::KvException(KvULong sysErr, const char* name, const char* message, int id)
    : id(id), name(name), message(message), sysErr(sysErr), result(), messageLost(false) {}

KvException::~KvException() = default;

KvException& KvException::operator=(const KvException& other) {
    if (this != &other) {
        id = other.id;
        name = other.name;
        message = other.message;
        sysErr = other.sysErr;
        result = other.result;
        messageLost = other.messageLost;
    }
    return *this;
}

void KvException::set(const char* name, const char* message, int id, KvULong sysErr) {
    this->message = message;
    this->name = name;
    this->id = id;
    this->sysErr = sysErr;
    messageLost = false;
}

void KvException::set(const char* name, const KvException& cause, const char* message, int id) {
    static const char separator[] = "\r\n   ->";
    const KvString& causeText = cause.toString();
    size_t total = causeText.length() + (sizeof separator - 1) +
                   (message != nullptr ? std::strlen(message) : 0);
    KvString text(static_cast<KvULong>(total));
    text.append(causeText).append(separator).append(message);
    KvULong causeErr = cause.sysErr;
    this->message = text;
    this->name = name;
    this->id = id;
    sysErr = causeErr;
    messageLost = false;
}

const KvString& KvException::getMessage() const {
    return messageLost ? lostMessage : message;
}

const KvString& KvException::toString() const {
    // The result may have taken over an exact-fit buffer through operator=; formatting into it
    // would cut the text to that size.
    if (result.getBufLength() != ResultSize + 1) {
        result.resize(ResultSize);
    }
    result.format("%s: %s (id=%i, syserr=%.8Xh)", name, getMessage().c_str(), id, sysErr);
    return result;
}

const KvString& KvException::getUserMessage() const {
    char text[ResultSize + 1];
    const char* s = systemText(sysErr, text, sizeof text);
    if (s == nullptr) {
        result.assign("", 0);
    } else {
        size_t n = std::strlen(s);
        result.assign(s, static_cast<KvULong>(n < ResultSize ? n : ResultSize));
    }
    return result;
}

KvString KvException::withReason(const char* text) const {
    KvString out(text != nullptr ? text : "");
    char buffer[ResultSize + 1];
    // Code 0 is no failure of the system: nothing to add.
    const char* reason = sysErr != 0 ? systemText(sysErr, buffer, sizeof buffer) : nullptr;
    // A message that quotes the words already needs them no second time.
    if (reason != nullptr && std::strstr(out.c_str(), reason) == nullptr) {
        out.append(": ").append(reason);
    }
    return out;
}

// ---- KvMemoryException ----

KvMemoryException::KvMemoryException(const char* message)
    : KvMemoryException(message, -1, static_cast<KvULong>(errno)) {}

KvMemoryException::KvMemoryException(const char* message, int id)
    : KvMemoryException(message, id, static_cast<KvULong>(errno)) {}

KvMemoryException::KvMemoryException(const char* message, int id, KvULong sysErr)
    : KvException(sysErr, "KvMemoryException", nullptr, id) {
    if (buildingMemoryException > 0) {
        messageLost = true;
        return;
    }
    buildingMemoryException++;
    try {
        this->message = message;
    } catch (const KvMemoryException&) {
        messageLost = true;
    }
    buildingMemoryException--;
}

KvMemoryException::KvMemoryException(const KvMemoryException& other)
    : KvException(other.sysErr, other.name, nullptr, other.id) {
    messageLost = other.messageLost;
    if (messageLost || buildingMemoryException > 0) {
        messageLost = true;
        return;
    }
    buildingMemoryException++;
    try {
        message = other.message;
    } catch (const KvMemoryException&) {
        messageLost = true;
    }
    buildingMemoryException--;
}

const KvString& KvMemoryException::toString() const {
    if (buildingMemoryException > 0) {
        return lostMemoryText;
    }
    buildingMemoryException++;
    try {
        const KvString& s = KvException::toString();
        buildingMemoryException--;
        return s;
    } catch (const KvMemoryException&) {
        buildingMemoryException--;
        return lostMemoryText;
    }
}

// ---- the other exception classes ----

KvDateException::KvDateException(const char* message, int id)
    : KvDateException(message, id, static_cast<KvULong>(errno)) {}

KvDateException::KvDateException(const char* message, int id, KvULong sysErr)
    : KvException(sysErr, "KvDateException", message, id) {}

KvSystemException::KvSystemException(const char* message)
    : KvSystemException(message, -1, static_cast<KvULong>(errno)) {}

KvSystemException::KvSystemException(const char* message, int id)
    : KvSystemException(message, id, static_cast<KvULong>(errno)) {}

KvSystemException::KvSystemException(const char* message, int id, KvULong sysErr)
    : KvException(sysErr, "KvSystemException", message, id) {}

KvFileException::KvFileException(const char* message, int id)
    : KvFileException(message, id, static_cast<KvULong>(errno)) {}

KvFileException::KvFileException(const char* message, int id, KvULong sysErr)
    : KvException(sysErr, "KvFileException", message, id) {}

KvEOFException::KvEOFException(const char* message)
    : KvEOFException(message, -1, static_cast<KvULong>(errno)) {}

KvEOFException::KvEOFException(const char* message, int id, KvULong sysErr)
    : KvException(sysErr, "KvEOFException", message, id) {}

KvFileNotFoundException::KvFileNotFoundException(const char* message)
    : KvFileNotFoundException(message, -1, static_cast<KvULong>(errno)) {}

KvFileNotFoundException::KvFileNotFoundException(const char* message, int id, KvULong sysErr)
    : KvException(sysErr, "KvFileNotFoundException", message, id) {}

KvRepositoryFileException::KvRepositoryFileException(const char* message)
    : KvException(0, "KvRepositoryFileException", message, -1) {}

KvThreadException::KvThreadException(const char* message, int id)
    : KvThreadException(message, id, static_cast<KvULong>(errno)) {}

KvThreadException::KvThreadException(const char* message, int id, KvULong sysErr)
    : KvException(sysErr, "KvThreadException", message, id) {}

KvSocketException::KvSocketException(const char* message, int id)
    : KvSocketException(message, id, static_cast<KvULong>(errno)) {}

KvSocketException::KvSocketException(const char* message, int id, KvULong sysErr)
    : KvException(sysErr, "KvSocketException", message, id) {}

KvUnknownHostException::KvUnknownHostException(const char* message, int id)
    : KvUnknownHostException(message, id, static_cast<KvULong>(errno)) {}

KvUnknownHostException::KvUnknownHostException(const char* message, int id, KvULong sysErr)
    : KvException(sysErr, "KvUnknownHostException", message, id) {}

KvSQLException::KvSQLException(const char* message, int id)
    : KvException(0, "KvSQLException", message, id) {
    this->message.replace('\n', ' ');
}

KvControlException::KvControlException(const char* message, int id)
    : KvControlException(message, id, static_cast<KvULong>(errno)) {}

KvControlException::KvControlException(const char* message, int id, KvULong sysErr)
    : KvException(sysErr, "KvControlException", message, id) {}

KvDialogException::KvDialogException(const char* message, int id)
    : KvDialogException(message, id, static_cast<KvULong>(errno)) {}

KvDialogException::KvDialogException(const char* message, int id, KvULong sysErr)
    : KvException(sysErr, "KvDialogException", message, id) {}

KvMenuException::KvMenuException(const char* message, int id)
    : KvMenuException(message, id, static_cast<KvULong>(errno)) {}

KvMenuException::KvMenuException(const char* message, int id, KvULong sysErr)
    : KvException(sysErr, "KvMenuException", message, id) {}

KvImageListException::KvImageListException(const char* message, int id)
    : KvImageListException(message, id, static_cast<KvULong>(errno)) {}

KvImageListException::KvImageListException(const char* message, int id, KvULong sysErr)
    : KvException(sysErr, "KvImageListException", message, id) {}

KvFontException::KvFontException(const char* message)
    : KvFontException(message, -1, static_cast<KvULong>(errno)) {}

KvFontException::KvFontException(const char* message, int id, KvULong sysErr)
    : KvException(sysErr, "KvFontException", message, id) {}

KvBitmapException::KvBitmapException(const char* message)
    : KvException(0, "KvBitmapException", message, -1) {}

KvPaletteException::KvPaletteException(const char* message)
    : KvPaletteException(message, -1, static_cast<KvULong>(errno)) {}

KvPaletteException::KvPaletteException(const char* message, int id, KvULong sysErr)
    : KvException(sysErr, "KvPaletteException", message, id) {}

KvDirectXException::KvDirectXException(const char* message)
    : KvException(0, "KvDirectXException", message, -1) {}

KvDirectXException::KvDirectXException(const char* message, int32_t result)
    : KvException(static_cast<KvULong>(result), "KvDirectXException", message, -1) {}

Kv2DGraphicsWindowException::Kv2DGraphicsWindowException(const char* message)
    : Kv2DGraphicsWindowException(message, -1, static_cast<KvULong>(errno)) {}

Kv2DGraphicsWindowException::Kv2DGraphicsWindowException(const char* message, int id,
                                                         KvULong sysErr)
    : KvException(sysErr, "Kv2DGraphicsWindowException", message, id) {}

KvMP3FileException::KvMP3FileException(const char* message, int id)
    : KvException(0, "KvMP3FileException", message, id) {}

WavFileException::WavFileException(const char* message, int id)
    : WavFileException(message, id, static_cast<KvULong>(errno)) {}

WavFileException::WavFileException(const char* message, int id, KvULong sysErr)
    : KvException(sysErr, "WavFileException", message, id) {}
