// Reading PNG files: the chunk loop with its order and checksum rules, then
// inflating, unfiltering and de-interlacing the image data into the header's
// planes, and last the colours of an embedded ICC profile (iCCP) turned into
// sRGB. A damaged file raises an EPngError and leaves the object empty.

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "formats/png/png_format.h"
#include "platform/colour_profile.h"
#include "platform/orientation.h"

namespace corvelane {

using namespace png;

namespace {

constexpr TChunkName kIHDR = {'I', 'H', 'D', 'R'};
constexpr TChunkName kPLTE = {'P', 'L', 'T', 'E'};
constexpr TChunkName kIDAT = {'I', 'D', 'A', 'T'};
constexpr TChunkName kIEND = {'I', 'E', 'N', 'D'};
constexpr TChunkName kTRNS = {'t', 'R', 'N', 'S'};
constexpr TChunkName kGAMA = {'g', 'A', 'M', 'A'};
constexpr TChunkName kPHYS = {'p', 'H', 'Y', 's'};
constexpr TChunkName kTIME = {'t', 'I', 'M', 'E'};
constexpr TChunkName kICCP = {'i', 'C', 'C', 'P'};
constexpr TChunkName kSRGB = {'s', 'R', 'G', 'B'};
constexpr TChunkName kEXIF = {'e', 'X', 'I', 'f'};
constexpr TChunkName kCHRM = {'c', 'H', 'R', 'M'};

// No camera or editor embeds a profile near this size; a damaged chunk
// must not make us inflate without end.
constexpr std::size_t kMaxProfileSize = std::size_t(16) << 20;

// tRNS, gAMA, pHYs and tIME may appear once; tRNS after the palette of an
// indexed picture, gAMA before any palette, and all three before the image
// data. One that is repeated or out of place is dropped, as other decoders
// drop it, so that it is never written back where it does not belong.
bool Misplaced(const TChunkName& name, const TPNGList& chunks, bool afterImageData, bool afterPalette) {
    if (name != kTRNS && name != kGAMA && name != kPHYS && name != kTIME) return false;
    for (int i = 0; i < chunks.Count(); ++i)
        if (chunks.Item(i)->Name() == name) return true;
    if (name == kTIME) return false;
    if (afterImageData) return true;
    if (name == kGAMA) return afterPalette;
    if (name == kTRNS)
        return static_cast<const TChunkIHDR*>(chunks.Item(0))->ColorType == ctPalette && !afterPalette;
    return false;
}

bool ValidName(const TChunkName& name) {
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

// Inflates the image data into exactly `expected` bytes. Data beyond the
// image is ignored; too little is an error, unless `upTo`, which returns
// what there is up to `expected` bytes.
std::vector<std::uint8_t> Inflate(const std::vector<std::uint8_t>& compressed, std::size_t expected,
                                  bool upTo = false) {
    z_stream z{};
    int ret = inflateInit(&z);
    if (ret != Z_OK) throw EPNGZlibError(Format(pngmsg::DecompressFailed, {"inflateInit"}));
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, inflateEnd);
    // Grow the output with the data that really arrives, so a small damaged
    // file cannot make us allocate the whole claimed picture up front.
    std::vector<std::uint8_t> out;
    out.resize(std::min<std::size_t>(expected, std::max<std::size_t>(compressed.size() * 4, 1 << 16)));
    z.next_in = const_cast<Bytef*>(compressed.data());
    std::size_t inLeft = compressed.size();
    std::size_t produced = 0;
    while (produced < expected) {
        if (produced == out.size()) out.resize(std::min(expected, out.size() * 2));
        const std::size_t room = std::min<std::size_t>(out.size() - produced, 1u << 30);
        z.next_out = out.data() + produced;
        z.avail_out = uInt(room);
        if (z.avail_in == 0 && inLeft > 0) {
            const std::size_t take = std::min<std::size_t>(inLeft, 1u << 30);
            z.avail_in = uInt(take);
            inLeft -= take;
        }
        ret = inflate(&z, Z_NO_FLUSH);
        produced += room - z.avail_out;
        if (ret == Z_STREAM_END) break;
        if (ret == Z_BUF_ERROR && z.avail_in == 0 && inLeft == 0) break; // input used up
        if (ret != Z_OK && ret != Z_BUF_ERROR)
            throw EPNGZlibError(Format(pngmsg::DecompressFailed,
                                       {z.msg ? std::string(z.msg) : "zlib error " + std::to_string(ret)}));
    }
    if (upTo) {
        out.resize(produced);
        return out;
    }
    if (produced < expected) throw EPNGInvalidImageData(pngmsg::NotEnoughImageData);
    return out;
}

// Inflates the image data a row at a time into the caller's buffer, so
// that no buffer of the whole inflated image is needed beside the planes.
class RowInflater {
public:
    explicit RowInflater(const std::vector<std::uint8_t>& compressed) : guard_(&z_, inflateEnd) {
        if (inflateInit(&z_) != Z_OK) {
            guard_.release();
            throw EPNGZlibError(Format(pngmsg::DecompressFailed, {"inflateInit"}));
        }
        z_.next_in = const_cast<Bytef*>(compressed.data());
        inLeft_ = compressed.size();
    }

    // Fills out with exactly n bytes; false when the data ends first.
    bool Next(std::uint8_t* out, std::size_t n) {
        std::size_t produced = 0;
        while (produced < n) {
            if (ended_) return false;
            const std::size_t room = std::min<std::size_t>(n - produced, 1u << 30);
            z_.next_out = out + produced;
            z_.avail_out = uInt(room);
            if (z_.avail_in == 0 && inLeft_ > 0) {
                const std::size_t take = std::min<std::size_t>(inLeft_, 1u << 30);
                z_.avail_in = uInt(take);
                inLeft_ -= take;
            }
            const int ret = inflate(&z_, Z_NO_FLUSH);
            produced += room - z_.avail_out;
            if (ret == Z_STREAM_END || (ret == Z_BUF_ERROR && z_.avail_in == 0 && inLeft_ == 0)) {
                ended_ = true; // data beyond the image is ignored, as by Inflate
                continue;
            }
            if (ret != Z_OK && ret != Z_BUF_ERROR)
                throw EPNGZlibError(Format(pngmsg::DecompressFailed, {z_.msg ? std::string(z_.msg)
                                                                             : "zlib error " + std::to_string(ret)}));
        }
        return true;
    }

private:
    z_stream z_{};
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard_;
    std::size_t inLeft_ = 0;
    bool ended_ = false;
};

int FindChunk(const TPNGList& chunks, const TChunkName& name) {
    for (int i = 0; i < chunks.Count(); ++i)
        if (chunks.Item(i)->Name() == name) return i;
    return -1;
}

// The profile of an iCCP chunk: its name (1 to 79 bytes), a zero byte, the
// compression method (0, zlib) and the compressed profile. Empty when the
// chunk is malformed.
std::vector<std::uint8_t> ProfileOf(const TChunk& iccp) {
    const std::vector<std::uint8_t>& d = iccp.Data();
    const auto zero = std::find(d.begin(), d.end(), std::uint8_t(0));
    if (zero == d.begin() || zero == d.end() || zero - d.begin() > 79 || d.end() - zero < 2 || zero[1] != 0)
        return {};
    try {
        return Inflate(std::vector<std::uint8_t>(zero + 2, d.end()), kMaxProfileSize, true);
    } catch (const EPngError&) {
        return {};
    }
}

// Converts the decoded planes from the profile to sRGB: the DIB rows of
// true-colour pictures (the 16-bit ones with their low bytes, alpha left as
// it is), the palette of indexed ones. Grey pictures can only carry grey
// profiles, which describe no colour to convert.
bool ConvertPlanes(TChunkIHDR& h, TSRGBConversion& conversion) {
    const bool trueColour = h.ColorType == ctRGB || h.ColorType == ctRGBAlpha;
    if (h.ColorType == ctPalette) {
        conversion.ConvertColours(h.ColorTable().data(), std::size_t(h.ColorCount()));
        // The palette holds the file's entries, which may be fewer or more than the table's.
        std::vector<TPaletteEntry> entries =
            h.ImagePalette() ? h.ImagePalette().Entries() : std::vector<TPaletteEntry>();
        std::vector<TRGBQuad> colours;
        for (const TPaletteEntry& e : entries)
            colours.push_back(TRGBQuad{e.peBlue, e.peGreen, e.peRed, 0});
        conversion.ConvertColours(colours.data(), colours.size());
        for (std::size_t i = 0; i < entries.size(); ++i)
            entries[i] = TPaletteEntry{colours[i].rgbRed, colours[i].rgbGreen, colours[i].rgbBlue, 0};
        h.SetImagePalette(CreatePalette(entries));
        return true;
    }
    if (!trueColour) return false;
    if (h.BitDepth == 8) {
        std::vector<std::uint8_t*> rows(std::size_t(h.Height));
        for (int y = 0; y < h.Height; ++y)
            rows[std::size_t(y)] = h.DibRow(y);
        conversion.ConvertRows(rows.data(), h.Height, h.Width, TSRGBConversion::TLayout::BGR8);
        return true;
    }
    // 16 bits: the high bytes in the DIB, the low ones in the extra plane.
    const std::size_t samples = 3 * std::size_t(h.Width);
    std::vector<std::uint16_t> row(samples);
    std::uint8_t* rowStart = reinterpret_cast<std::uint8_t*>(row.data());
    for (int y = 0; y < h.Height; ++y) {
        std::uint8_t* hi = h.DibRow(y);
        std::uint8_t* lo = h.ExtraRow(y);
        for (std::size_t i = 0; i < samples; ++i)
            row[i] = std::uint16_t(hi[i] << 8 | lo[i]);
        conversion.ConvertRows(&rowStart, 1, h.Width, TSRGBConversion::TLayout::BGR16);
        for (std::size_t i = 0; i < samples; ++i) {
            hi[i] = std::uint8_t(row[i] >> 8);
            lo[i] = std::uint8_t(row[i]);
        }
    }
    return true;
}

// Reverses the filter of one row in place; prev is the unfiltered row before
// it (zeros for the first row of a pass).
void Unfilter(std::uint8_t type, std::uint8_t* row, const std::uint8_t* prev, std::size_t n,
              std::size_t bpp) {
    switch (type) {
    case 0:
        break;
    case 1:
        for (std::size_t i = bpp; i < n; ++i)
            row[i] = std::uint8_t(row[i] + row[i - bpp]);
        break;
    case 2:
        for (std::size_t i = 0; i < n; ++i)
            row[i] = std::uint8_t(row[i] + prev[i]);
        break;
    case 3:
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned left = i >= bpp ? row[i - bpp] : 0;
            row[i] = std::uint8_t(row[i] + ((left + prev[i]) >> 1));
        }
        break;
    case 4:
        for (std::size_t i = 0; i < n; ++i) {
            const int left = i >= bpp ? row[i - bpp] : 0;
            const int upLeft = i >= bpp ? prev[i - bpp] : 0;
            row[i] = std::uint8_t(row[i] + PaethPredictor(left, prev[i], upLeft));
        }
        break;
    default:
        throw EPNGInvalidImageData(pngmsg::InvalidFilter);
    }
}

} // namespace

void TPNGObject::LoadFromStream(TStream& stream) {
    Clear();
    ClearFacts();
    try {
        std::uint8_t signature[8];
        if (stream.Read(signature, 8) != 8 || std::memcmp(signature, kSignature, 8) != 0)
            throw EPNGInvalidFileHeader(pngmsg::InvalidFileHeader);

        std::vector<std::uint8_t> compressed;
        TChunkIDAT* idat = nullptr;
        bool idatEnded = false; // another chunk came after the IDAT run
        bool havePalette = false;
        bool ended = false;
        while (!ended) {
            std::uint8_t head[8];
            if (stream.Read(head, 8) != 8) throw EPNGUnexpectedEnd(pngmsg::UnexpectedEnd);
            const std::uint32_t length = GetBE32(head);
            TChunkName name;
            std::memcpy(name.data(), head + 4, 4);
            if (!ValidName(name)) throw EPngError(TMessageCode::PngDamaged, pngmsg::InvalidChunkName);
            const std::string nameText(name.data(), 4);
            if (length > kMaxChunkLength) throw EPngError(Format(pngmsg::InvalidChunkLength, {nameText}));

            const bool first = chunks_.Count() == 0;
            if (first != (name == kIHDR)) {
                throw EPNGInvalidIHDR(first ? pngmsg::InvalidIHDR
                                            : Format(pngmsg::InvalidChunkOrder, {nameText}));
            }
            if (idat && name != kIDAT) idatEnded = true;

            std::unique_ptr<TChunk> chunk = CreateChunkForName(name, this);
            if (!TChunk::IsCritical(name)) {
                // A damaged ancillary chunk is dropped; the picture does not need it.
                const std::int64_t end = stream.Position() + std::int64_t(length) + 4;
                if (Misplaced(name, chunks_, idat != nullptr, havePalette)) {
                    stream.SetPosition(end);
                    continue;
                }
                try {
                    chunk->LoadFromStream(stream, name, length);
                } catch (const EPNGUnexpectedEnd&) {
                    throw;
                } catch (const EPngError&) {
                    if (end > stream.Size()) throw EPNGUnexpectedEnd(pngmsg::UnexpectedEnd);
                    stream.SetPosition(end);
                    continue;
                }
                if (name == kTRNS && Header().ColorType == ctPalette &&
                    int(chunk->DataSize()) > chunks_.Find<TChunkPLTE>()->Count) {
                    continue;
                }
                chunks_.Add(std::move(chunk));
                continue;
            }

            if (name == kIHDR) {
                chunk->LoadFromStream(stream, name, length);
                chunks_.Add(std::move(chunk));
            } else if (name == kPLTE) {
                if (havePalette || idat) throw EPngError(Format(pngmsg::InvalidChunkOrder, {nameText}));
                const std::uint8_t ct = Header().ColorType;
                if (ct == ctGrey || ct == ctGreyAlpha) {
                    // A palette has no meaning for grey pictures: skip it.
                    TChunk(this).TChunk::LoadFromStream(stream, name, length);
                    continue;
                }
                if (ct == ctPalette) {
                    chunk->LoadFromStream(stream, name, length);
                } else {
                    // A suggested palette of a true-colour picture is optional:
                    // a malformed one is dropped.
                    try {
                        chunk->LoadFromStream(stream, name, length);
                    } catch (const EPNGMissingPalette&) {
                        continue;
                    }
                }
                havePalette = true;
                chunks_.Add(std::move(chunk));
            } else if (name == kIDAT) {
                if (Header().ColorType == ctPalette && !havePalette)
                    throw EPNGMissingPalette(pngmsg::MissingPalette);
                chunk->LoadFromStream(stream, name, length);
                // Only the first run of IDAT chunks holds the picture; a
                // decoder stops at its end, so later ones are ignored.
                if (idatEnded) continue;
                compressed.insert(compressed.end(), chunk->Data().begin(), chunk->Data().end());
                if (!idat) {
                    chunk->Data().clear();
                    idat = static_cast<TChunkIDAT*>(chunks_.Add(std::move(chunk)));
                }
            } else if (name == kIEND) {
                chunk->LoadFromStream(stream, name, length);
                chunks_.Add(std::move(chunk));
                ended = true;
            } else {
                throw EPNGUnknownCriticalChunk(Format(pngmsg::UnknownCriticalChunk, {nameText}));
            }
        }
        if (!idat) throw EPNGNoImageData(pngmsg::NoImageData);
        DecodeImage(compressed);
        RecordFacts();
    } catch (...) {
        Clear();
        throw;
    }
    Changed();
}

void TPNGObject::RecordFacts() {
    TDecodedFacts& facts = Facts();
    facts.Alpha = Transparent() ? TAlphaKind::akStraight : TAlphaKind::akNone;
    if (const int exif = FindChunk(chunks_, kEXIF); exif >= 0) {
        const std::vector<std::uint8_t>& block = chunks_.Item(exif)->Data();
        facts.Orientation = ReadExifOrientation(block.data(), block.size());
    }
    const int at = FindChunk(chunks_, kICCP);
    // An sRGB chunk says what the numbers are, whatever a profile beside it says.
    if (at < 0 || FindChunk(chunks_, kSRGB) >= 0) return;
    const TChunkIHDR& h = Header();
    // A colour key names stored numbers: once converted, they would no longer match.
    if (h.ColorType == ctRGB && FindChunk(chunks_, kTRNS) >= 0) return;
    facts.ColourProfile = ProfileOf(*chunks_.Item(at));
}

bool TPNGObject::ConvertDecodedColours(TSRGBConversion& conversion) {
    if (!HasHeader() || !ConvertPlanes(Header(), conversion)) return false;
    DropDrawingCache();
    // The numbers are sRGB's now, and the chunks say so should the picture
    // be written back: an sRGB chunk in the profile's place, and no gamma
    // or primaries of the old space.
    if (const int at = FindChunk(chunks_, kICCP); at >= 0) {
        auto srgb = CreateChunkForName(kSRGB, this);
        srgb->Data() = {0}; // perceptual
        chunks_.Remove(at);
        chunks_.Insert(at, std::move(srgb));
    }
    for (const TChunkName& stale : {kGAMA, kCHRM})
        if (const int i = FindChunk(chunks_, stale); i >= 0) chunks_.Remove(i);
    return true;
}

std::unique_ptr<TBitmap> TPNGObject::DecodedBitmapCopy() const {
    if (!HasHeader()) return nullptr;
    auto bitmap = std::make_unique<TBitmap>();
    ToBitmap(*bitmap, Transparent());
    return bitmap;
}

void TPNGObject::DecodeImage(const std::vector<std::uint8_t>& compressed) {
    TChunkIHDR& h = Header();
    const std::uint8_t ct = h.ColorType;
    const std::uint8_t depth = h.BitDepth;
    const int bits = Channels(ct) * depth;
    // The one guard before any picture-sized allocation.
    CheckPictureSize(h.Width, h.Height, bits);

    const bool interlaced = h.InterlaceMethod == 1;
    std::size_t expected = 0;
    if (!interlaced) {
        expected = (RowBytes(ct, depth, std::uint64_t(h.Width)) + 1) * std::size_t(h.Height);
    } else {
        for (const Adam7Pass& p : kAdam7) {
            const std::int64_t pw = PassExtent(h.Width, p.x0, p.dx);
            const std::int64_t ph = PassExtent(h.Height, p.y0, p.dy);
            if (pw && ph) expected += (RowBytes(ct, depth, std::uint64_t(pw)) + 1) * std::size_t(ph);
        }
    }
    // Interlaced rows are inflated whole, and held with the planes: the
    // planes are made (and checked) with the rows already counted in the
    // budget. Rows in order are inflated one at a time into two row
    // buffers, counted as well.
    const std::size_t fullBytes = RowBytes(ct, depth, std::uint64_t(h.Width));
    const TPictureMemory inflated(interlaced ? expected : 2 * (fullBytes + 1));
    std::vector<std::uint8_t> data;
    if (interlaced) data = Inflate(compressed, expected);

    h.PrepareImageData();
    if (ct == ctPalette) {
        const TChunkPLTE& plte = *chunks_.Find<TChunkPLTE>();
        // Entries beyond the palette are black, as in other decoders.
        h.ColorTable().fill(TRGBQuad{});
        std::vector<TPaletteEntry> entries;
        const int count = std::min(plte.Count, h.ColorCount());
        for (int i = 0; i < plte.Count; ++i) {
            const std::uint8_t* e = plte.Data().data() + 3 * i;
            const TPaletteEntry entry{ReadGammaTable[e[0]], ReadGammaTable[e[1]], ReadGammaTable[e[2]], 0};
            entries.push_back(entry);
            if (i < count)
                h.ColorTable()[std::size_t(i)] = TRGBQuad{entry.peBlue, entry.peGreen, entry.peRed, 0};
        }
        h.SetImagePalette(CreatePalette(entries));
    }

    const int bpp = BytesPerPixel(ct, depth);
    const std::uint8_t* gamma = ReadGammaTable.data();
    const bool identity = IsIdentity(gamma);
    if (!interlaced) {
        // Each buffer: the filter type byte, then the row; the other holds
        // the row above (zeros above the first).
        std::vector<std::uint8_t> rows[2] = {std::vector<std::uint8_t>(fullBytes + 1, 0),
                                             std::vector<std::uint8_t>(fullBytes + 1, 0)};
        RowInflater rowInflater(compressed);
        for (int y = 0; y < h.Height; ++y) {
            std::uint8_t* p = rows[y & 1].data();
            const std::uint8_t* prev = rows[(y + 1) & 1].data() + 1;
            if (!rowInflater.Next(p, fullBytes + 1)) throw EPNGInvalidImageData(pngmsg::NotEnoughImageData);
            Unfilter(p[0], p + 1, prev, fullBytes, std::size_t(bpp));
            StorePngRow(h, y, p + 1, gamma, identity);
        }
        return;
    }

    std::vector<std::uint8_t> zeros(fullBytes, 0);
    std::uint8_t* p = data.data();

    // Adam7: gather the passes into full rows, then store them.
    const TPictureMemory gathered(fullBytes * std::size_t(h.Height));
    std::vector<std::uint8_t> image(fullBytes * std::size_t(h.Height), 0);
    for (const Adam7Pass& pass : kAdam7) {
        const std::int64_t pw = PassExtent(h.Width, pass.x0, pass.dx);
        const std::int64_t ph = PassExtent(h.Height, pass.y0, pass.dy);
        if (pw == 0 || ph == 0) continue;
        const std::size_t passBytes = RowBytes(ct, depth, std::uint64_t(pw));
        const std::uint8_t* prev = zeros.data();
        for (std::int64_t py = 0; py < ph; ++py) {
            Unfilter(p[0], p + 1, prev, passBytes, std::size_t(bpp));
            std::uint8_t* dst = image.data() + std::size_t(pass.y0 + py * pass.dy) * fullBytes;
            const std::uint8_t* src = p + 1;
            if (bits < 8) {
                for (std::int64_t px = 0; px < pw; ++px)
                    SetPackedSample(dst, std::size_t(pass.x0 + px * pass.dx), bits,
                                    PackedSample(src, std::size_t(px), bits));
            } else {
                const std::size_t size = std::size_t(bits / 8);
                for (std::int64_t px = 0; px < pw; ++px)
                    std::memcpy(dst + std::size_t(pass.x0 + px * pass.dx) * size,
                                src + std::size_t(px) * size, size);
            }
            prev = p + 1;
            p += passBytes + 1;
        }
    }
    for (int y = 0; y < h.Height; ++y)
        StorePngRow(h, y, image.data() + std::size_t(y) * fullBytes, gamma, identity);
}

} // namespace corvelane
