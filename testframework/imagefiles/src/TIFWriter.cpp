/*
 * Writes TIFF images of one or more pages, classic or BigTIFF, row by row into a temporary file
 * that FinishFile renames to the target. BeginImage checks the arguments and writes a directory
 * with some values still open, the caller then fills GetLineBuffer and calls PutLine for each row,
 * and EndImage patches the strip tables and the real height through file positions kept in
 * members. With m_keepOpen set, a finished page stays pending: the next BeginImage or
 * SetKeepOpen(false) keeps it if m_append is set and it did not fail, and otherwise drops it.
 * Write errors gather in m_pageFailed until the page ends.
 */
#include "imagefiles/TIFWriter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <new>
#include <unistd.h>

#include "errors/TextConvert.h"
#include "imagefiles/FileHelpers.h"
#include "platform/atomic_file.h"

using namespace qln::imagefiles;

namespace {
// Classic TIFF stores offsets in 32 bits, so 4294967295 is the last position it can name.
constexpr uint64_t kClassicLimit = 1ull << 32;

// Shared by all writers of the process. While it is null, BeginImage takes the row buffer from a
// zeroed, non-throwing new.
std::atomic<CTIFWriter::RowBufferAllocator> g_rowBufferAllocator{nullptr};

// Rounds up so that a last, partly filled strip counts: 100 rows at 27 per strip give (100 + 26) /
// 27 = 4. A zero divisor gives 0 instead of a division fault.
uint64_t CeilDiv(uint64_t a, uint64_t b) { return b == 0 ? 0 : (a + b - 1) / b; }
}  // namespace

void CImageWriter::SetFileName(std::string_view utf8Path) { SetFileName(qln::errors::Utf8ToUtf16(utf8Path)); }

// Where wchar_t has 32 bits, one element can hold a code point that UTF-16 needs two units for, so
// the path is converted element by element. Lone surrogate values pass through unchanged.
void CImageWriter::SetFileName(std::wstring_view path)
{
    std::u16string wide;
    for (wchar_t c : path) {
        const uint32_t cp = static_cast<uint32_t>(c);
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            // Example: 0x1F600 less 0x10000 is 0xF600; its upper bits 0x3D give 0xD83D and its
            // lower ten bits 0x200 give 0xDE00.
            wide.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            // Values beyond the Unicode range, including negative wchar_t values after the cast,
            // become the replacement character.
            wide.push_back(cp > 0x10FFFF ? u'\uFFFD' : static_cast<char16_t>(cp));
        }
    }
    SetFileName(std::u16string_view(wide));
}

// Returns the allocator that was set before, so a caller can put it back afterwards. Passing null
// restores the built-in allocation.
CTIFWriter::RowBufferAllocator CTIFWriter::SetRowBufferAllocator(RowBufferAllocator allocator)
{
    // Pairs with the acquire load in BeginImage: a thread that sees the new pointer also sees what
    // was prepared before it was set.
    return g_rowBufferAllocator.exchange(allocator, std::memory_order_acq_rel);
}

CTIFWriter::CTIFWriter()
    : m_order(TIFByteOrder::Little()),
      m_stream(std::make_unique<CTIFFileStream>()),
      m_huffman(std::make_unique<CHuffmanCoder>()),
      m_packbits(std::make_unique<CPackbitCoder>()),
      m_lzw(std::make_unique<CLZWCoder>()),
      m_differencing(std::make_unique<CDifferencingFilter>())
{
}

CTIFWriter::~CTIFWriter()
{
    // A file that was never completed does not appear under its name.
    if (m_stream->IsOpen())
        DiscardFile();
}

// Belongs between pages. GetLineBuffer, PutLine and EndImage choose the coder by m_compression and
// the field widths by m_bigTiff at each call, so a change within a page would not match the
// directory already written.
void CTIFWriter::SetOptions(int compression, bool bigTiff, const char* description, bool bigEndian,
                            int yResolution, bool privateTag)
{
    m_compression = compression;
    m_bigTiff = bigTiff;
    // The text is copied, so the caller's buffer may go. Null or empty text leaves tag 270 out of
    // the directory.
    m_description = description ? description : "";
    m_bigEndian = bigEndian;
    m_yResolution = yResolution;
    m_privateTag = privateTag;
    m_privateByteCount = 0;
}

// Separates errors that leave the file's bytes in doubt from refusals such as kExceedsFormatLimit.
// Only the former mark a page as failed in PutLine and EndImage.
bool CTIFWriter::IsWriteFailure(QlnResult r)
{
    return r == kCantWriteTif || r == kCantSeekTif || r == kUnableToWriteFile;
}

// Creates the temporary file beside the target and attaches the stream to it. m_temp is set only
// at the very end, so an early return destroys the local object and leaves the writer without a
// file.
bool CTIFWriter::OpenTemporary()
{
    m_targetPath = ToNarrowPath(m_fileName);
    if (m_targetPath.empty() || m_targetPath.back() == '/')
        return false;
    // The atomic writer removes the temporary files of killed writers of this
    // target. A new page gets the group's rights in a shared folder and, in
    // the user's own folders, what the user's umask leaves.
    const size_t slash = m_targetPath.rfind('/');
    // "a.tif" gives ".", "/a.tif" gives "/" and "/x/a.tif" gives "/x"; the root needs its own case
    // because the part before its slash is empty.
    const std::string folder =
        slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : m_targetPath.substr(0, slash);
    const mode_t mode = plat::NewDocumentMode(folder);
    auto temp = std::make_unique<plat::AtomicFile>(m_targetPath, mode);
    if (!temp->IsOpen())
        return false;
    // A page written again in the user's own folders keeps the rights it had,
    // as any program's rewritten file does.
    struct stat old{};
    // The mask drops execute and set-id bits: an old mode of 0755 becomes 0644. If there is no old
    // file, stat fails and the mode chosen above stays.
    if (mode != 0660 && ::stat(m_targetPath.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        temp->SetMode(old.st_mode & 0666);
    // The stream seeks back for offsets and tags, so it writes through its own
    // descriptor of the temporary file; the atomic writer flushes and renames.
    const int fd = ::fcntl(temp->Descriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The descriptor belongs to the stream once Attach succeeds; until then it has to be closed
    // here.
    if (m_stream->Attach(fd) != 0) {
        ::close(fd);
        return false;
    }
    m_temp = std::move(temp);
    return true;
}

// Cuts the file to length, which removes what a dropped page left behind the kept ones, then
// closes the stream and installs the file. Any failed step prevents the commit.
QlnResult CTIFWriter::FinishFile(uint64_t length)
{
    bool ok = m_stream->Truncate(length) == 0;
    // Close stands before "&& ok" so that it runs even after a failed truncation; otherwise the
    // descriptor would stay open.
    ok = m_stream->Close() == 0 && ok;
    ok = ok && m_temp && m_temp->Commit();
    m_temp.reset();  // removes the temporary file when it was not installed
    return ok ? kOk : kCantWriteTif;
}

// Gives up the whole file with every pending page, and resets the page state so that a later
// BeginImage starts a new file.
void CTIFWriter::DiscardFile()
{
    m_stream->Close();
    m_temp.reset();
    m_pagesPending = 0;
    m_inPage = false;
}

// TIFF wants directories and values that lie outside their entry to begin at even offsets. At
// position 1001 a zero byte is written and 1002 returned. A failed write shows only in
// m_pageFailed, so callers have to look there.
uint64_t CTIFWriter::AlignToWord()
{
    uint64_t position = m_stream->Tell();
    if (position & 1) {
        if (!m_stream->PutByte(0))
            m_pageFailed = true;
        ++position;
    }
    return position;
}

// Writes a number in the file's offset width, 8 bytes for BigTIFF and 4 for classic. Entry counts
// have the same width, so the strip tables and the private data use it for those too. The classic
// form keeps just the low 32 bits, which is why the size limits are checked elsewhere.
bool CTIFWriter::WriteOffset(uint64_t value)
{
    if (m_bigTiff) {
        const uint64_t v = m_order.To64(value);
        return m_stream->Write(&v, 8) == 0;
    }
    const uint32_t v = m_order.To32(static_cast<uint32_t>(value));
    return m_stream->Write(&v, 4) == 0;
}

// Fills in the value of an entry already written. The stream has to stand at the end of the data
// on entry, because a value too wide for the field goes there; on success it stands at the new end
// again. Two 32-bit numbers, 8 bytes, go behind the directory in a classic file but fit into the
// entry of a BigTIFF.
QlnResult CTIFWriter::WriteTagValue(uint64_t valuePosition, const void* bytes, size_t size)
{
    const uint64_t end = m_stream->Tell();
    const size_t inlineWidth = m_bigTiff ? 8 : 4;
    if (m_stream->Seek(valuePosition) != 0)
        return kCantSeekTif;
    // Six bytes of bits per sample are another such case: outside the entry in classic files,
    // inside it in BigTIFF.
    if (size > inlineWidth) {
        if (!WriteOffset(end))
            return kCantWriteTif;
        if (m_stream->Seek(end) != 0)
            return kCantSeekTif;
        return m_stream->Write(bytes, size) == 0 ? kOk : kCantWriteTif;
    }
    if (m_stream->Write(bytes, size) != 0)
        return kCantWriteTif;
    return m_stream->Seek(end) == 0 ? kOk : kCantSeekTif;
}

// Needs m_order to be set already. The first directory directly follows the header, at 8 in a
// classic file and 16 in BigTIFF, so its offset is known before anything else is written.
QlnResult CTIFWriter::WriteHeader()
{
    uint8_t header[16] = {};
    header[0] = header[1] = m_bigEndian ? 'M' : 'I';
    size_t length;
    if (m_bigTiff) {
        // BigTIFF has version 43, then the size of an offset in bytes and a reserved zero.
        const uint16_t version = m_order.To16(43), offsetSize = m_order.To16(8), zero = 0;
        const uint64_t first = m_order.To64(16);
        std::memcpy(header + 2, &version, 2);
        std::memcpy(header + 4, &offsetSize, 2);
        std::memcpy(header + 6, &zero, 2);
        std::memcpy(header + 8, &first, 8);
        length = 16;
    } else {
        const uint16_t version = m_order.To16(42);
        const uint32_t first = m_order.To32(8);
        std::memcpy(header + 2, &version, 2);
        std::memcpy(header + 4, &first, 4);
        length = 8;
    }
    return m_stream->Write(header, length) == 0 ? kOk : kCantWriteTif;
}

// Takes the last pending page out of the chain by writing 0 over the link that led to it. Its
// bytes stay until the next page overwrites them or FinishFile cuts them off.
QlnResult CTIFWriter::DropLastPage()
{
    if (m_pagesPending == 0)
        return kOk;
    if (--m_pagesPending == 0) {
        // The only page goes: nothing of the file is kept.
        DiscardFile();
        m_commitPosition = 0;
        return kOk;
    }
    // The link before the last page is the only older one remembered, so one page can be dropped
    // at a time; WriteDirectory refreshes it with the next page.
    m_nextIfdPosition = m_previousNextIfdPosition;
    if (m_stream->Seek(m_nextIfdPosition) != 0)
        return kCantSeekTif;
    if (!WriteOffset(0))
        return kCantWriteTif;
    if (m_stream->Seek(m_lastPageStart) != 0)
        return kCantSeekTif;
    m_lastPageFailed = false;
    return kOk;
}

// Checks the arguments, settles what happens to the previous page, links or creates the file,
// starts the coder and writes the directory. After kOk the stream stands where private data or the
// first strip goes, and the page has to be closed with EndImage. A height of 0 is accepted, since
// EndImage stores the number of rows really written.
QlnResult CTIFWriter::BeginImage(int kind, int width, int height, int resolution, const uint8_t* palette,
                                 int paletteCount)
{
    if (m_inPage)
        return kInvalidTiffArguments;
    // Arguments first, so a refused page leaves no trace in the file.
    if (kind < 0 || kind > 7 || width <= 0 || height < 0)
        return kInvalidTiffArguments;
    const uint16_t bitsPerSample = (kind == 4 || kind == 5) ? 16 : 8;
    const uint64_t bytesPerLine = PixelKindBytesPerLine(kind, width);
    if (bytesPerLine == 0 || bytesPerLine > INT32_MAX)
        return kInvalidTiffArguments;
    const int compression = m_compression;
    // These three compressions take only images of kind 0, as the tests below enforce.
    const bool ccitt = compression >= 2 && compression <= 4;
    if (compression < 0 || compression > 5 || kind == 6 || kind == 7)
        return kInvalidTiffArguments;
    // Kind 3 needs a palette; the other kinds are refused if a palette count is given.
    if (kind == 3) {
        if (ccitt || !palette || paletteCount <= 0)
            return kInvalidTiffArguments;
    } else if (paletteCount != 0 || (kind != 0 && ccitt)) {
        return kInvalidTiffArguments;
    }
    // Aims at strips of about 8 KiB but at least 16 rows: 300 bytes per line give 27 rows, 1000
    // would give 8 and are raised to 16. For compression 3 the number goes down to a multiple of
    // 4, so 27 becomes 24.
    int32_t rowsPerStrip = static_cast<int32_t>(std::max<uint64_t>(16, 8192 / bytesPerLine));
    if (compression == 3)
        rowsPerStrip -= rowsPerStrip % 4;
    // A strip's byte count is a 32-bit number.
    if (bytesPerLine * static_cast<uint64_t>(rowsPerStrip) > UINT32_MAX)
        return kInvalidTiffArguments;

    // Without compression the size is known beforehand, so a page that cannot fit is refused
    // before it is begun. Compressed pages are measured row by row in PutLine.
    if (!m_bigTiff && compression == 0) {
        const uint64_t start = m_stream->IsOpen() ? AlignToWord() : 0;
        const uint64_t h = static_cast<uint64_t>(height);
        if (start + CeilDiv(h, static_cast<uint64_t>(rowsPerStrip)) * 4 + h * bytesPerLine > kClassicLimit)
            return kExceedsFormatLimit;
    }

    // m_append holds for one page change only and is cleared below. Its old value is kept so that
    // abandon can restore it for another try.
    const bool savedAppend = m_append;
    if (m_keepOpen && m_stream->IsOpen()) {
        if (m_append && !m_lastPageFailed) {
            // The pages up to here are now accepted. If the coming page is dropped later,
            // SetKeepOpen cuts the file back to this position.
            m_commitPosition = AlignToWord();
            m_append = false;
        } else {
            m_append = false;
            const QlnResult r = DropLastPage();
            if (r != kOk)
                return r;
        }
    }

    m_order = m_bigEndian ? TIFByteOrder::Big() : TIFByteOrder::Little();
    // Has to be read after DropLastPage, which moves the link back by one page. WriteDirectory may
    // advance both links before it fails, so abandon needs these copies.
    const uint64_t linkPosition = m_nextIfdPosition;
    const uint64_t previousLink = m_previousNextIfdPosition;
    const bool firstPage = !(m_pagesPending > 0 && m_stream->IsOpen());
    m_pageFailed = false;
    m_privateByteCount = 0;

    // Undoes a page that could not be begun: a new file is dropped, a page
    // behind others is unlinked and its room given back.
    auto abandon = [&](QlnResult r) {
        m_inPage = false;
        m_lineBuffer.reset();
        if (firstPage) {
            DiscardFile();
            return r;
        }
        const uint64_t pageStart = m_lastPageStart;
        m_nextIfdPosition = linkPosition;
        m_previousNextIfdPosition = previousLink;
        // The zero ends the chain at the last good page again, and the seek lets the next page
        // overwrite the abandoned one.
        if (m_stream->Seek(linkPosition) == 0 && WriteOffset(0))
            m_stream->Seek(pageStart);
        m_append = savedAppend;
        return r;
    };

    if (!firstPage) {
        // The start is aligned first, because the link written into the previous page has to hold
        // the final, even offset.
        m_lastPageStart = AlignToWord();
        if (m_stream->Seek(m_nextIfdPosition) != 0)
            return abandon(kCantSeekTif);
        if (!WriteOffset(m_lastPageStart))
            return abandon(kCantWriteTif);
        if (m_stream->Seek(m_lastPageStart) != 0)
            return abandon(kCantSeekTif);
    } else {
        // A stream that is open without pending pages is refused here, as there is no page to link
        // to.
        if (m_stream->IsOpen() || !OpenTemporary())
            return kCantOpenTif;
        m_pagesPending = 0;
        m_lastPageFailed = false;
        if (WriteHeader() != kOk)
            return abandon(kCantWriteTif);
        m_commitPosition = 0;
        m_lastPageStart = 0;
        m_nextIfdPosition = 0;
        m_previousNextIfdPosition = 0;
    }

    m_bitsPerSample = bitsPerSample;
    m_bytesPerLine = static_cast<uint32_t>(bytesPerLine);
    m_rowsPerStrip = rowsPerStrip;

    QlnResult r = kOk;
    switch (compression) {
    // Codes 0, 1 and 5 are plain rows, LZW and PackBits; 2 to 4 fall to the default branch and
    // become modes 0 to 2 of the Huffman coder.
    case 0:
        if (const RowBufferAllocator allocate = g_rowBufferAllocator.load(std::memory_order_acquire))
            m_lineBuffer = allocate(static_cast<size_t>(bytesPerLine));
        else
            m_lineBuffer.reset(new (std::nothrow) uint8_t[bytesPerLine]());
        // Refused before the directory: the temporary file goes, nothing is
        // left under the target's name.
        if (!m_lineBuffer)
            return abandon(kTifOutOfMemory);
        break;
    case 1:
        m_lzw->AttachStream(m_stream.get());
        // Three-sample images pass through the differencing filter before LZW, which
        // WriteDirectory announces with tag 317. m_lzwChainHead is the entry of this chain, so
        // rows and EndImage have to go through it and not straight to m_lzw.
        if (kind == 2 || kind == 5) {
            m_differencing->SetNext(m_lzw.get());
            m_differencing->SetBigEndianSamples(m_bigEndian);
            m_lzwChainHead = m_differencing.get();
        } else {
            m_lzwChainHead = m_lzw.get();
        }
        r = m_lzwChainHead->BeginImage(kind, width, height, resolution, palette, paletteCount);
        break;
    case 5:
        m_packbits->AttachStream(m_stream.get());
        r = m_packbits->BeginImage(kind, width, height, resolution, palette, paletteCount);
        break;
    default:
        m_huffman->SetMode(compression - 2);
        m_huffman->AttachStream(m_stream.get());
        r = m_huffman->BeginImage(kind, width, height, resolution, palette, paletteCount);
        break;
    }
    if (r != kOk)
        return abandon(r);

    uint32_t iccSize = 0;
    if (m_icc) {
        iccSize = m_icc->GetSize();
        if (iccSize == 0)
            r = kInvalidTiffArguments;
    }
    // WriteDirectory takes the height for tag 257 from this member.
    m_heightGiven = height;
    if (r == kOk)
        r = WriteDirectory(kind, width, resolution, palette, paletteCount, iccSize);
    // AlignToWord reports a failed pad byte only through this flag, so it is checked apart from
    // the result.
    if (r == kOk && m_pageFailed)
        r = kCantWriteTif;
    if (r != kOk) {
        // The coder was begun; let it free its buffers.
        if (compression == 1)
            m_lzwChainHead->EndImage(true);
        else if (compression == 5)
            m_packbits->EndImage(true);
        else if (compression != 0)
            m_huffman->EndImage(true);
        return abandon(r);
    }
    m_heightGiven = height;
    m_rowsWritten = 0;
    m_inPage = true;
    return kOk;
}

// Writes the entry count, the entries, the link to the next directory and then the values that do
// not fit into their entries. The positions of values known only later are kept in members. TIFF
// requires ascending tags, so a new entry has to go in at its numeric place.
QlnResult CTIFWriter::WriteDirectory(int kind, int width, int resolution, const uint8_t* palette,
                                     int paletteCount, uint32_t iccSize)
{
    const int compression = m_compression;
    // The count precedes the entries and has to match the calls below exactly. Kind 2 with
    // compression 1, for example, has 12 entries and one more for tag 317, so 13; a profile,
    // description or private tag adds one each.
    uint32_t count = kind == 0 ? 10 : (kind == 1 || kind == 4) ? 11 : 12;
    if ((kind == 2 || kind == 5) && compression == 1)
        ++count;
    if (compression == 3 || compression == 4)
        ++count;
    if (m_icc)
        ++count;
    if (!m_description.empty())
        ++count;
    if (m_privateTag)
        ++count;
    if (!(m_bigTiff ? WriteOffset(count) : [&] {
            const uint16_t c = m_order.To16(static_cast<uint16_t>(count));
            return m_stream->Write(&c, 2) == 0;
        }()))
        return kCantWriteTif;

    // Indexed by the writer's own compression code, giving the number TIFF uses for it: code 1
    // becomes 5 (LZW), code 5 becomes 32773 (PackBits).
    static constexpr uint16_t kCompressionValue[] = {1, 5, 2, 3, 4, 32773};
    // 0 means that zero is white, as usual for fax coding, 1 that zero is black, 2 RGB and 3
    // palette colour.
    const uint16_t photometric = kind == 0 ? (compression >= 2 && compression <= 4 ? 0 : 1)
                                 : (kind == 1 || kind == 4) ? 1
                                 : (kind == 2 || kind == 5) ? 2
                                                            : 3;
    const uint32_t descriptionCount = static_cast<uint32_t>(m_description.size() + 1);
    CTIFIfdWriter ifd(*m_stream, m_order, m_bigTiff);
    bool ok = true;
    uint64_t bitsValuePosition = 0, xResPosition = 0, yResPosition = 0, colorMapPosition = 0,
             descriptionPosition = 0, iccPosition = 0;
    ok = ok && ifd.WriteLongEntry(256, 1, static_cast<uint32_t>(width));
    ok = ok && ifd.WriteLongEntry(257, 1, static_cast<uint32_t>(m_heightGiven));
    m_imageLengthPosition = ifd.GetValuePosition();
    if (kind != 0) {
        // Three samples need three numbers, so the entry gets 0 for now and WriteTagValue fills it
        // in after the directory.
        ok = ok && ifd.WriteShortEntry(258, (kind == 2 || kind == 5) ? 3 : 1,
                                       (kind == 2 || kind == 5) ? 0 : m_bitsPerSample);
        bitsValuePosition = ifd.GetValuePosition();
    }
    ok = ok && ifd.WriteShortEntry(259, 1, kCompressionValue[compression]);
    ok = ok && ifd.WriteShortEntry(262, 1, photometric);
    if (!m_description.empty()) {
        ok = ok && ifd.WriteAsciiEntry(270, descriptionCount, m_description);
        descriptionPosition = ifd.GetValuePosition();
    }
    ok = ok && ifd.WriteStripOffsetsEntry();
    m_stripOffsetsValuePosition = ifd.GetValuePosition();
    m_stripOffsetsCountPosition = ifd.GetCountPosition();
    if (kind == 2 || kind == 5)
        ok = ok && ifd.WriteShortEntry(277, 1, 3);
    ok = ok && ifd.WriteLongEntry(278, 1, static_cast<uint32_t>(m_rowsPerStrip));
    // The number of strips is not known yet, so WriteStripTables sets count and value at the end
    // of the page.
    ok = ok && ifd.WriteLongEntry(279, 0, 0);
    m_stripByteCountsValuePosition = ifd.GetValuePosition();
    m_stripByteCountsCountPosition = ifd.GetCountPosition();
    ok = ok && ifd.WriteRationalEntry(282);
    xResPosition = ifd.GetValuePosition();
    ok = ok && ifd.WriteRationalEntry(283);
    yResPosition = ifd.GetValuePosition();
    if (compression == 3)
        ok = ok && ifd.WriteLongEntry(292, 1, 1);
    if (compression == 4)
        ok = ok && ifd.WriteLongEntry(293, 1, 0);
    ok = ok && ifd.WriteShortEntry(296, 1, 2);
    if ((kind == 2 || kind == 5) && compression == 1)
        ok = ok && ifd.WriteShortEntry(317, 1, 2);
    if (kind == 3) {
        ok = ok && ifd.WriteShortEntry(320, 768, 0);
        colorMapPosition = ifd.GetValuePosition();
    }
    if (m_privateTag) {
        // Starts with count 0; AppendPrivateData puts in the offset and the growing count.
        ok = ok && ifd.WriteAsciiEntry(32768, 0, std::string());
        m_privateValuePosition = ifd.GetValuePosition();
    }
    if (m_icc) {
        ok = ok && ifd.WriteUndefinedEntry(iccSize);
        iccPosition = ifd.GetValuePosition();
    }
    if (!ok)
        return kCantWriteTif;

    // Saved before the new link replaces it, so that DropLastPage can unlink this page.
    m_previousNextIfdPosition = m_nextIfdPosition;
    // The directory starts at an even offset and its entries have even sizes (12 bytes, or 20 in
    // BigTIFF), so no pad byte separates them from the link, which readers expect right behind the
    // last entry.
    m_nextIfdPosition = AlignToWord();
    if (!WriteOffset(0))
        return kCantWriteTif;

    QlnResult r = kOk;
    if (kind == 2 || kind == 5) {
        const uint16_t b = m_order.To16(m_bitsPerSample);
        const uint16_t bits[3] = {b, b, b};
        r = WriteTagValue(bitsValuePosition, bits, sizeof bits);
    }
    const uint32_t yResolution = static_cast<uint32_t>(m_yResolution != 0 ? m_yResolution : resolution);
    // A resolution is stored as a fraction over 1000, so 300 becomes 300000/1000; tag 296 above
    // gives the unit as inches. A vertical resolution of 0 means the same as the horizontal one.
    const uint32_t xRational[2] = {m_order.To32(static_cast<uint32_t>(resolution) * 1000u), m_order.To32(1000)};
    const uint32_t yRational[2] = {m_order.To32(yResolution * 1000u), m_order.To32(1000)};
    if (r == kOk)
        r = WriteTagValue(xResPosition, xRational, sizeof xRational);
    if (r == kOk)
        r = WriteTagValue(yResPosition, yRational, sizeof yRational);

    // Values that always lie after the directory: their offset goes into the entry.
    auto placeAt = [&](uint64_t valuePosition) -> QlnResult {
        const uint64_t at = AlignToWord();
        if (m_stream->Seek(valuePosition) != 0)
            return kCantSeekTif;
        if (!WriteOffset(at))
            return kCantWriteTif;
        return m_stream->Seek(at) == 0 ? kOk : kCantSeekTif;
    };
    if (r == kOk && kind == 3) {
        r = placeAt(colorMapPosition);
        uint16_t map[768];
        // The colour map holds 256 reds, then the greens, then the blues, while a palette entry
        // has blue first and a fourth byte that is ignored. Multiplying by 257 spreads 8 bits over
        // 16: 255 becomes 65535 and 128 becomes 32896. Entries from paletteCount on stay black.
        for (int j = 0; j < 256; ++j) {
            uint8_t e[4] = {};
            if (j < paletteCount)
                std::memcpy(e, palette + 4 * j, 4);
            map[j] = m_order.To16(static_cast<uint16_t>(e[2] * 257));
            map[256 + j] = m_order.To16(static_cast<uint16_t>(e[1] * 257));
            map[512 + j] = m_order.To16(static_cast<uint16_t>(e[0] * 257));
        }
        if (r == kOk && m_stream->Write(map, sizeof map) != 0)
            r = kCantWriteTif;
    }
    // descriptionCount includes the closing zero byte, which c_str supplies. Text that fits the
    // value field needs no room behind the directory.
    if (r == kOk && !m_description.empty() && descriptionCount > ifd.ValueWidth()) {
        r = placeAt(descriptionPosition);
        if (r == kOk && m_stream->Write(m_description.c_str(), descriptionCount) != 0)
            r = kCantWriteTif;
    }
    if (r == kOk && m_icc) {
        r = placeAt(iccPosition);
        if (r == kOk && m_icc->Open() != 0)
            r = kInvalidTiffArguments;
        else if (r == kOk) {
            // A source that delivers fewer bytes than it announced is refused:
            // the entry's count would not match the data.
            if (m_icc->GetSize() != iccSize)
                r = kInvalidTiffArguments;
            uint8_t chunk[500];
            uint32_t remaining = iccSize;
            while (r == kOk && remaining > 0) {
                const size_t want = std::min<uint32_t>(remaining, sizeof chunk);
                const size_t got = m_icc->Read(chunk, want);
                // Zero bytes before the announced size is reached would otherwise loop forever,
                // and more than asked for would make the remaining count wrap around.
                if (got == 0 || got > want) {
                    r = kInvalidTiffArguments;
                    break;
                }
                if (m_stream->Write(chunk, got) != 0)
                    r = kCantWriteTif;
                remaining -= static_cast<uint32_t>(got);
            }
            m_icc->Close();
        }
    }
    return r;
}

// Gives the buffer that the next PutLine encodes, or null outside a page. With LZW it comes from
// the head of the chain, so the filter sees the row first.
uint8_t* CTIFWriter::GetLineBuffer()
{
    if (!m_inPage)
        return nullptr;
    switch (m_compression) {
    case 0: return m_lineBuffer.get();
    case 1: return m_lzwChainHead->GetLineBuffer();
    case 5: return m_packbits->GetLineBuffer();
    default: return m_huffman->GetLineBuffer();
    }
}

// Writes the row that stands in the line buffer and opens a new strip when the previous one is
// full. With 27 rows per strip, rows 0, 27 and 54 open one.
QlnResult CTIFWriter::PutLine()
{
    if (!m_inPage)
        return kInvalidTiffArguments;
    const uint64_t before = m_stream->Tell();
    bool openedStrip = false;
    QlnResult r = kOk;
    if (m_rowsWritten % m_rowsPerStrip == 0) {
        if (m_rowsWritten > 0) {
            // LZW and CCITT coders finish their strip before its length is measured, so the bytes
            // they put out here still count to the old strip.
            if (m_compression == 1)
                r = m_lzw->EndStrip();
            else if (m_compression >= 2 && m_compression <= 4)
                r = m_huffman->EndStrip();
            m_strips.back().byteCount = static_cast<uint32_t>(m_stream->Tell() - m_strips.back().offset);
        }
        m_strips.push_back({m_stream->Tell(), 0});
        openedStrip = true;
    }
    QlnResult lineResult;
    switch (m_compression) {
    case 0:
        lineResult = m_stream->Write(m_lineBuffer.get(), m_bytesPerLine) == 0 ? kOk : kCantWriteTif;
        break;
    case 1: lineResult = m_lzwChainHead->PutLine(); break;
    case 5: lineResult = m_packbits->PutLine(); break;
    default: lineResult = m_huffman->PutLine(); break;
    }
    // An error from closing the old strip takes precedence over one from the row.
    if (r == kOk)
        r = lineResult;
    if (!m_bigTiff) {
        // Keeps room for both strip tables, 4 bytes each per strip, and one more row. With 100
        // rows written, 27 per strip and 300 bytes per line the limit is 4294967296 - 32 - 300 =
        // 4294966964.
        const uint64_t limit = kClassicLimit -
                               CeilDiv(static_cast<uint64_t>(m_rowsWritten), static_cast<uint64_t>(m_rowsPerStrip)) * 8 -
                               m_bytesPerLine;
        if (m_stream->Tell() >= limit) {
            // The row is taken back: the stream returns to where it stood on entry, a strip opened
            // for this row goes, and m_rowsWritten stays as it was.
            if (m_stream->Seek(before) != 0)
                m_pageFailed = true;
            if (openedStrip)
                m_strips.pop_back();
            return kExceedsFormatLimit;
        }
    }
    if (IsWriteFailure(r))
        m_pageFailed = true;
    ++m_rowsWritten;
    return r;
}

// Sets the counts and values of the two strip entries. Expects the stream at the aligned end of
// the page, where tables too large for their entries are placed.
QlnResult CTIFWriter::WriteStripTables()
{
    const uint64_t end = m_stream->Tell();
    const uint64_t n = m_strips.size();
    if (m_stream->Seek(m_stripOffsetsCountPosition) != 0)
        return kCantSeekTif;
    if (!WriteOffset(n))
        return kCantWriteTif;
    if (m_stream->Seek(m_stripByteCountsCountPosition) != 0)
        return kCantSeekTif;
    if (!WriteOffset(n))
        return kCantWriteTif;
    // WriteTagValue takes the current position as the end of the data, so the stream has to return
    // there first.
    if (m_stream->Seek(end) != 0)
        return kCantSeekTif;
    std::vector<uint8_t> table;
    try {
        table.resize(n * (m_bigTiff ? 8 : 4));
    } catch (const std::bad_alloc&) {
        return kTifOutOfMemory;
    }
    for (size_t i = 0; i < n; ++i) {
        if (m_bigTiff) {
            const uint64_t v = m_order.To64(m_strips[i].offset);
            std::memcpy(table.data() + 8 * i, &v, 8);
        } else {
            const uint32_t v = m_order.To32(static_cast<uint32_t>(m_strips[i].offset));
            std::memcpy(table.data() + 4 * i, &v, 4);
        }
    }
    // With a single strip the table is as wide as the value field, so the entry holds the strip's
    // offset itself.
    QlnResult r = WriteTagValue(m_stripOffsetsValuePosition, table.data(), table.size());
    if (r != kOk)
        return r;
    // Byte counts have 4 bytes in both formats. The vector never grows here, so this needs no
    // guard against a failed allocation.
    table.resize(n * 4);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t v = m_order.To32(m_strips[i].byteCount);
        std::memcpy(table.data() + 4 * i, &v, 4);
    }
    return WriteTagValue(m_stripByteCountsValuePosition, table.data(), table.size());
}

// Completes the page and, unless the file is kept open, the file. Without an open page it does
// nothing and returns kOk, so a repeated call does no harm.
QlnResult CTIFWriter::EndImage(bool abort)
{
    if (!m_stream->IsOpen())
        return kOk;
    if (!m_inPage)
        return kOk;
    QlnResult r = kOk;
    switch (m_compression) {
    case 0: break;
    case 1: r = m_lzwChainHead->EndImage(abort); break;
    case 5: r = m_packbits->EndImage(abort); break;
    default: r = m_huffman->EndImage(abort); break;
    }
    const uint64_t end = AlignToWord();
    // A page without rows still gets one empty strip, so that its tables are not empty.
    if (m_strips.empty())
        m_strips.push_back({end, 0});
    m_strips.back().byteCount = static_cast<uint32_t>(end - m_strips.back().offset);
    QlnResult tables = WriteStripTables();
    QlnResult length = kOk;
    // Covers pages that end early as well as those begun with height 0: tag 257 gets the rows
    // really written.
    if (m_rowsWritten != m_heightGiven) {
        const uint32_t rows = m_order.To32(static_cast<uint32_t>(m_rowsWritten));
        length = WriteTagValue(m_imageLengthPosition, &rows, 4);
    }
    m_strips.clear();
    m_lineBuffer.reset();
    m_inPage = false;
    if (r == kOk)
        r = tables;
    if (r == kOk)
        r = length;
    if (IsWriteFailure(r))
        m_pageFailed = true;

    if (m_keepOpen) {
        ++m_pagesPending;
        // The page's bytes go to the file now, so later failures cannot touch them.
        if (!m_stream->Flush())
            m_pageFailed = true;
        // Makes the next BeginImage or SetKeepOpen(false) drop this page even if m_append is set.
        m_lastPageFailed = m_pageFailed;
        return m_pageFailed && r == kOk ? kCantWriteTif : r;
    }
    if (m_pageFailed) {
        DiscardFile();
        return r == kOk ? kCantWriteTif : r;
    }
    const uint64_t fileEnd = m_stream->Tell();
    m_pagesPending = 0;
    const QlnResult finished = FinishFile(fileEnd);
    return r != kOk ? r : finished;
}

// Turning it off between pages completes the file: the last page is kept or dropped by the same
// rule as in BeginImage, and the rest is installed. Within a page only the flag changes, and
// EndImage then finishes the file.
QlnResult CTIFWriter::SetKeepOpen(bool keepOpen)
{
    m_keepOpen = keepOpen;
    if (keepOpen || !m_stream->IsOpen() || m_inPage)
        return kOk;
    QlnResult r = kOk;
    if (m_append && !m_lastPageFailed)
        m_commitPosition = AlignToWord();
    else
        r = DropLastPage();
    m_pagesPending = 0;
    // DropLastPage has already discarded the file if its only page went.
    if (!m_stream->IsOpen())
        return r;
    if (m_commitPosition == 0) {
        DiscardFile();
        return r;
    }
    const QlnResult finished = FinishFile(m_commitPosition);
    return r != kOk ? r : finished;
}

// Adds bytes to the value of the private tag. Allowed only between BeginImage and the first row,
// because the pieces have to lie in one run in front of the strips.
QlnResult CTIFWriter::AppendPrivateData(const void* bytes, size_t length)
{
    if (!m_privateTag || !m_stream->IsOpen() || !m_inPage || m_rowsWritten > 0 || (!bytes && length > 0))
        return kInvalidTiffArguments;
    // The first piece fixes where the data starts; later ones simply follow at the end of the
    // stream.
    if (m_privateByteCount == 0) {
        const uint64_t start = AlignToWord();
        if (m_stream->Seek(m_privateValuePosition) != 0)
            return kCantSeekTif;
        if (!WriteOffset(start))
            return kCantWriteTif;
        if (m_stream->Seek(start) != 0)
            return kCantSeekTif;
    }
    if (m_stream->Write(bytes, length) != 0) {
        m_pageFailed = true;
        return kCantWriteTif;
    }
    m_privateByteCount += length;
    const uint64_t end = m_stream->Tell();
    // In an entry the count stands directly before the value and has the same width. It is
    // rewritten with the running total after each piece: 100 and then 50 bytes leave 150.
    const uint64_t countPosition = m_privateValuePosition - (m_bigTiff ? 8 : 4);
    if (m_stream->Seek(countPosition) != 0)
        return kCantSeekTif;
    if (!WriteOffset(m_privateByteCount))
        return kCantWriteTif;
    return m_stream->Seek(end) == 0 ? kOk : kCantSeekTif;
}

// Makes PutLine's size test without writing, so a caller can ask before the next row. It is false
// for BigTIFF and while no strip height is set, which also keeps the division meaningful.
bool CTIFWriter::WouldExceedClassicLimit() const
{
    if (m_bigTiff || m_rowsPerStrip <= 0)
        return false;
    return m_stream->Tell() >= kClassicLimit -
                                  CeilDiv(static_cast<uint64_t>(m_rowsWritten), static_cast<uint64_t>(m_rowsPerStrip)) * 8 -
                                  m_bytesPerLine;
}
