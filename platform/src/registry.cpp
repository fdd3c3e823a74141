#include "platform/registry.h"

#include "platform/access_refused.h"

#include "platform/atomic_file.h"

#include "platform/folders.h"
#include "platform/winerror.h"
#include "folder_of.h"
#include "platform/regular_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace plat::registry {

namespace {

// ---------------------------------------------------------------------------
// In-memory form of one root's file.

struct Value {
    std::string name;
    uint32_t type = kRegNone;
    std::string data;  // raw bytes
};

struct Key {
    std::string path;  // below the root, components joined by '\', case as first created
    std::vector<Value> values;
};

struct Store {
    std::vector<Key> keys;  // in creation order; a parent always comes before its children
    bool damaged = false;
};

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

bool StartsNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && SameNoCase(s.substr(0, prefix.size()), prefix);
}

const char* RootTag(Root root) { return root == Root::LocalMachine ? "HKLM" : "HKCU"; }

// Splits on '\', drops empty parts; false for names the file could not hold.
bool NormalizePath(const std::string& in, std::string& out) {
    out.clear();
    size_t start = 0;
    while (start <= in.size()) {
        size_t end = in.find('\\', start);
        if (end == std::string::npos)
            end = in.size();
        std::string_view part(in.data() + start, end - start);
        if (!part.empty()) {
            for (char c : part)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                    return false;
            if (!out.empty())
                out += '\\';
            out += part;
        }
        start = end + 1;
    }
    return true;
}

// The 32-bit view of HKLM\Software is its WOW6432Node branch.
std::string ViewPath(Root root, const std::string& path, uint32_t access) {
    if (root != Root::LocalMachine || !(access & kKeyWow64_32Key))
        return path;
    if (SameNoCase(path, "Software"))
        return path + "\\WOW6432Node";
    if (!StartsNoCase(path, "Software\\"))
        return path;
    std::string rest = path.substr(9);
    if (SameNoCase(rest, "WOW6432Node") || StartsNoCase(rest, "WOW6432Node\\"))
        return path;
    return path.substr(0, 9) + "WOW6432Node\\" + rest;
}

bool ResolvePath(Root root, const std::string& in, uint32_t access, std::string& out) {
    std::string norm;
    if (!NormalizePath(in, norm))
        return false;
    out = ViewPath(root, norm, access);
    return true;
}

std::string ParentPath(const std::string& path) {
    size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

Key* FindKey(Store& s, const std::string& path) {
    if (path.empty() && (s.keys.empty() || !s.keys.front().path.empty()))
        s.keys.insert(s.keys.begin(), Key{});  // the root always exists
    for (Key& k : s.keys)
        if (SameNoCase(k.path, path))
            return &k;
    return nullptr;
}

Value* FindValue(Key& k, const std::string& name) {
    for (Value& v : k.values)
        if (SameNoCase(v.name, name))
            return &v;
    return nullptr;
}

Key& EnsureKey(Store& s, const std::string& path) {
    if (Key* k = FindKey(s, path))
        return *k;
    if (!path.empty())
        EnsureKey(s, ParentPath(path));
    s.keys.push_back(Key{path, {}});
    return s.keys.back();
}

// ---------------------------------------------------------------------------
// Text form. One "[ROOT\path]" line per key, followed by its values:
//   "name"=sz:"text\0"        text and expandable text (expand_sz), escaped
//   "name"=dword:0000002a     a 32-bit number of exactly four bytes
//   "name"=binary:01ff        bytes as hex
//   "name"=hex(7):4100        any other type or size, bytes as hex
// Lines starting with '#' and blank lines are ignored.

const char kHex[] = "0123456789abcdef";

void AppendQuoted(std::string& out, std::string_view bytes) {
    out += '"';
    for (char ch : bytes) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\0': out += "\\0"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += "\\x";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

void AppendHex(std::string& out, std::string_view bytes) {
    for (char ch : bytes) {
        unsigned char c = static_cast<unsigned char>(ch);
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = Lower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool ParseHex(std::string_view text, std::string& out) {
    if (text.size() % 2 != 0)
        return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

// Parses a quoted, escaped string at text[pos]; pos ends after the closing quote.
bool ParseQuoted(std::string_view text, size_t& pos, std::string& out) {
    out.clear();
    if (pos >= text.size() || text[pos] != '"')
        return false;
    for (++pos; pos < text.size(); ++pos) {
        char c = text[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++pos >= text.size())
            return false;
        switch (text[pos]) {
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            case '0': out += '\0'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'x': {
                if (pos + 2 >= text.size())
                    return false;
                int hi = HexDigit(text[pos + 1]), lo = HexDigit(text[pos + 2]);
                if (hi < 0 || lo < 0)
                    return false;
                out += static_cast<char>(hi * 16 + lo);
                pos += 2;
                break;
            }
            default: return false;
        }
    }
    return false;
}

std::string Serialize(Root root, const Store& s) {
    std::string out = "# QLN registry (";
    out += RootTag(root);
    out += "). Written by the program; keep the format when editing by hand.\n";
    for (const Key& k : s.keys) {
        if (k.path.empty() && k.values.empty())
            continue;
        out += "\n[";
        out += RootTag(root);
        if (!k.path.empty()) {
            out += '\\';
            out += k.path;
        }
        out += "]\n";
        for (const Value& v : k.values) {
            AppendQuoted(out, v.name);
            out += '=';
            if (v.type == kRegSz || v.type == kRegExpandSz) {
                out += v.type == kRegSz ? "sz:" : "expand_sz:";
                AppendQuoted(out, v.data);
            } else if (v.type == kRegDword && v.data.size() == 4) {
                uint32_t n = 0;
                for (int i = 3; i >= 0; --i)
                    n = (n << 8) | static_cast<unsigned char>(v.data[static_cast<size_t>(i)]);
                char buf[16];
                std::snprintf(buf, sizeof buf, "dword:%08x", n);
                out += buf;
            } else if (v.type == kRegBinary) {
                out += "binary:";
                AppendHex(out, v.data);
            } else {
                out += "hex(" + std::to_string(v.type) + "):";
                AppendHex(out, v.data);
            }
            out += '\n';
        }
    }
    return out;
}

bool ParseValueLine(std::string_view line, Value& v) {
    size_t pos = 0;
    if (!ParseQuoted(line, pos, v.name) || pos >= line.size() || line[pos] != '=')
        return false;
    std::string_view rest = line.substr(pos + 1);
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string_view tag = rest.substr(0, colon);
    std::string_view body = rest.substr(colon + 1);
    if (tag == "sz" || tag == "expand_sz") {
        v.type = tag == "sz" ? kRegSz : kRegExpandSz;
        size_t p = 0;
        return ParseQuoted(body, p, v.data) && p == body.size();
    }
    if (tag == "dword") {
        std::string bytes;
        if (body.size() != 8 || !ParseHex(body, bytes))
            return false;
        v.type = kRegDword;
        v.data.assign(bytes.rbegin(), bytes.rend());  // written big-endian, stored little-endian
        return true;
    }
    if (tag == "binary") {
        v.type = kRegBinary;
        return ParseHex(body, v.data);
    }
    if (tag.size() > 5 && tag.substr(0, 4) == "hex(" && tag.back() == ')') {
        std::string_view num = tag.substr(4, tag.size() - 5);
        uint64_t type = 0;
        for (char c : num) {
            if (c < '0' || c > '9' || type > UINT32_MAX)
                return false;
            type = type * 10 + static_cast<uint64_t>(c - '0');
        }
        if (num.empty() || type > UINT32_MAX)
            return false;
        v.type = static_cast<uint32_t>(type);
        return ParseHex(body, v.data);
    }
    return false;
}

bool Parse(Root root, const std::string& text, Store& s, size_t& badLine) {
    s.keys.clear();
    std::string prefix = std::string(RootTag(root));
    Key* current = nullptr;
    size_t lineNo = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            if (line.size() < 2 || line.back() != ']') {
                badLine = lineNo;
                return false;
            }
            std::string_view inner = line.substr(1, line.size() - 2);
            std::string path;
            if (SameNoCase(inner, prefix)) {
                path.clear();
            } else if (StartsNoCase(inner, prefix + "\\")) {
                if (!NormalizePath(std::string(inner.substr(prefix.size() + 1)), path)) {
                    badLine = lineNo;
                    return false;
                }
            } else {
                badLine = lineNo;
                return false;
            }
            current = &EnsureKey(s, path);
            continue;
        }
        Value v;
        if (!current || !ParseValueLine(line, v)) {
            badLine = lineNo;
            return false;
        }
        if (Value* old = FindValue(*current, v.name))
            *old = std::move(v);
        else
            current->values.push_back(std::move(v));
    }
    return true;
}

// ---------------------------------------------------------------------------
// Files.

std::string StorePath(Root root) { return StoreFile(root); }

// Readers parse a file once per version of it: every write makes a new file,
// so (inode, change time, size) tells the versions apart.
struct CacheEntry {
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec mtime{};
    off_t size = 0;
    Store store;
};

std::mutex g_cacheLock;
CacheEntry g_cache[2];

bool SameVersion(const CacheEntry& c, const std::string& path, const struct stat& st) {
    return c.path == path && c.dev == st.st_dev && c.ino == st.st_ino && c.mtime.tv_sec == st.st_mtim.tv_sec &&
           c.mtime.tv_nsec == st.st_mtim.tv_nsec && c.size == st.st_size;
}

// Reads the store of a root. A missing file is an empty store; a damaged one is
// an empty store marked damaged, reported once per version on stderr.
Store Load(Root root) {
    std::string path = StorePath(root);
    std::string text;
    struct stat st{};
    int err = 0;
    if (path.empty() || !ReadRegularFile(path, text, st, err)) {
        // A refusal for lack of rights is noted, for the one who tells the
        // user its cause once (the scanner library's open); other faults are
        // said here.
        if (err == EACCES || err == EPERM)
            NoteAccessRefused(path);
        else if (err != 0 && err != ENOENT && err != ENOTDIR)
            std::fprintf(stderr, "registry: cannot read %s: %s\n", path.c_str(), std::strerror(err));
        return Store{};
    }
    std::lock_guard<std::mutex> g(g_cacheLock);
    CacheEntry& c = g_cache[root == Root::LocalMachine ? 0 : 1];
    if (SameVersion(c, path, st))
        return c.store;
    Store s;
    size_t badLine = 0;
    if (!Parse(root, text, s, badLine)) {
        std::fprintf(stderr, "registry: %s is damaged (line %zu); reading it as empty\n", path.c_str(), badLine);
        s = Store{};
        s.damaged = true;
    }
    c.path = path;
    c.dev = st.st_dev;
    c.ino = st.st_ino;
    c.mtime = st.st_mtim;
    c.size = st.st_size;
    c.store = s;
    return s;
}

long ErrnoToStatus(int err) {
    switch (err) {
        case EACCES:
        case EPERM:
        case EROFS: return kErrorAccessDenied;
        case ENOENT:
        case ENOTDIR: return kErrorFileNotFound;
        default: return kErrorAccessDenied;
    }
}

// Runs a change under the root's file lock: read, change, write back atomically.
// `change` returns a status; the file is written only for kErrorSuccess and when
// it reports a change.
template <typename Change>
long Modify(Root root, Change change) {
    std::string path = StorePath(root);
    if (path.empty())
        return kErrorFileNotFound;
    std::string folder = path.substr(0, path.rfind('/'));
    int err = 0;
    // The machine's store is shared by the users of the computer, a user's own
    // store is private.
    const bool shared = folder == RegistryFolder();
    if (!CreateFolderChain(folder, &err, shared ? kSharedFolderMode : kPrivateFolderMode))
        return ErrnoToStatus(err);
    // The lock lives in its own file: the store itself is replaced on every write.
    int lockFd = OpenLockFile(path + ".lock");
    if (lockFd < 0)
        return ErrnoToStatus(errno);
    while (::flock(lockFd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            int e = errno;
            ::close(lockFd);
            return ErrnoToStatus(e);
        }
    }
    Store s = Load(root);
    long status;
    if (s.damaged) {
        // Writing would throw away whatever the damaged file still holds.
        status = kErrorBadFormat;
    } else {
        bool changed = false;
        status = change(s, changed);
        if (status == kErrorSuccess && changed && !WriteFileAtomic(path, Serialize(root, s), &err))
            status = ErrnoToStatus(err);
    }
    ::flock(lockFd, LOCK_UN);
    ::close(lockFd);
    return status;
}

}  // namespace

std::string StoreFile(Root root) {
    const char* name = root == Root::LocalMachine ? "HKLM.reg" : "HKCU.reg";
    const char* qlnRoot = std::getenv("QLN_ROOT");
    if (root == Root::CurrentUser && !(qlnRoot && *qlnRoot)) {
        // The current user's keys are the user's own, not the machine's.
        std::string user = UserAppDataFolder();
        return user.empty() ? std::string() : user + "/qln/registry/" + name;
    }
    return RegistryFolder() + "/" + name;
}

long OpenKey(Root root, const std::string& path, uint32_t access) {
    std::string p;
    if (!ResolvePath(root, path, access, p))
        return kErrorFileNotFound;
    Store s = Load(root);
    return FindKey(s, p) ? kErrorSuccess : kErrorFileNotFound;
}

long QueryValue(Root root, const std::string& path, uint32_t access, const std::string& name, uint32_t* type,
                void* data, uint32_t* size) {
    if (data && !size)
        return kErrorInvalidParameter;
    std::string p;
    if (!ResolvePath(root, path, access, p))
        return kErrorFileNotFound;
    Store s = Load(root);
    Key* k = FindKey(s, p);
    if (!k)
        return kErrorFileNotFound;
    Value* v = FindValue(*k, name);
    if (!v)
        return kErrorFileNotFound;
    if (type)
        *type = v->type;
    const uint32_t stored = static_cast<uint32_t>(v->data.size());
    if (!size)
        return kErrorSuccess;
    if (data && *size < stored) {
        *size = stored;
        return kErrorMoreData;
    }
    if (data && stored > 0)
        std::memcpy(data, v->data.data(), stored);
    *size = stored;
    return kErrorSuccess;
}

long EnumSubKey(Root root, const std::string& path, uint32_t access, uint32_t index, std::string& name,
                uint32_t capacity) {
    std::string p;
    if (!ResolvePath(root, path, access, p))
        return kErrorFileNotFound;
    Store s = Load(root);
    if (!FindKey(s, p))
        return kErrorFileNotFound;
    uint32_t seen = 0;
    for (const Key& k : s.keys) {
        if (k.path.empty() || !SameNoCase(ParentPath(k.path), p))
            continue;
        if (seen++ != index)
            continue;
        std::string leaf = k.path.substr(p.empty() ? 0 : p.size() + 1);
        if (leaf.size() + 1 > capacity)
            return kErrorMoreData;
        name = leaf;
        return kErrorSuccess;
    }
    return kErrorNoMoreItems;
}

long EnumValue(Root root, const std::string& path, uint32_t access, uint32_t index, std::string& name,
               uint32_t* type, std::string* data, uint32_t nameCapacity) {
    std::string p;
    if (!ResolvePath(root, path, access, p))
        return kErrorFileNotFound;
    Store s = Load(root);
    Key* k = FindKey(s, p);
    if (!k)
        return kErrorFileNotFound;
    if (index >= k->values.size())
        return kErrorNoMoreItems;
    const Value& v = k->values[index];
    if (v.name.size() + 1 > nameCapacity)
        return kErrorMoreData;
    name = v.name;
    if (type)
        *type = v.type;
    if (data)
        *data = v.data;
    return kErrorSuccess;
}

long CreateKey(Root root, const std::string& path, uint32_t access) {
    std::string p;
    if (!ResolvePath(root, path, access, p))
        return kErrorInvalidParameter;
    return Modify(root, [&](Store& s, bool& changed) {
        if (!FindKey(s, p)) {
            EnsureKey(s, p);
            changed = true;
        }
        return kErrorSuccess;
    });
}

long SetValue(Root root, const std::string& path, uint32_t access, const std::string& name, uint32_t type,
              const void* data, uint32_t size) {
    if (size > 0 && !data)
        return kErrorInvalidParameter;
    std::string p;
    if (!ResolvePath(root, path, access, p))
        return kErrorInvalidParameter;
    std::string bytes(static_cast<const char*>(data ? data : ""), size);
    return Modify(root, [&](Store& s, bool& changed) {
        Key& k = EnsureKey(s, p);
        if (Value* v = FindValue(k, name)) {
            changed = v->type != type || v->data != bytes;
            v->type = type;
            v->data = bytes;
        } else {
            k.values.push_back(Value{name, type, bytes});
            changed = true;
        }
        return kErrorSuccess;
    });
}

long SetString(Root root, const std::string& path, uint32_t access, const std::string& name,
               const std::string& text, uint32_t type) {
    return SetValue(root, path, access, name, type, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

long SetDword(Root root, const std::string& path, uint32_t access, const std::string& name, uint32_t value) {
    unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                              static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return SetValue(root, path, access, name, kRegDword, bytes, 4);
}

long DeleteValue(Root root, const std::string& path, uint32_t access, const std::string& name) {
    std::string p;
    if (!ResolvePath(root, path, access, p))
        return kErrorFileNotFound;
    return Modify(root, [&](Store& s, bool& changed) {
        Key* k = FindKey(s, p);
        if (!k)
            return kErrorFileNotFound;
        for (auto it = k->values.begin(); it != k->values.end(); ++it) {
            if (SameNoCase(it->name, name)) {
                k->values.erase(it);
                changed = true;
                return kErrorSuccess;
            }
        }
        return kErrorFileNotFound;
    });
}

long DeleteKeyTree(Root root, const std::string& path, uint32_t access) {
    std::string p;
    if (!ResolvePath(root, path, access, p))
        return kErrorFileNotFound;
    if (p.empty())
        return kErrorInvalidParameter;  // the root itself stays
    return Modify(root, [&](Store& s, bool& changed) {
        if (!FindKey(s, p))
            return kErrorFileNotFound;
        std::erase_if(s.keys, [&](const Key& k) {
            return SameNoCase(k.path, p) || (k.path.size() > p.size() && k.path[p.size()] == '\\' &&
                                             SameNoCase(std::string_view(k.path).substr(0, p.size()), p));
        });
        changed = true;
        return kErrorSuccess;
    });
}

}  // namespace plat::registry
