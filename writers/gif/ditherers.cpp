// The ditherers' entry points through the lookup given at creation.

#include "writers/gif/ditherer_kernels.h"

namespace corvelane {

int TDitherEngine::MapPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, TPaletteEntry& colour) {
    return MapPixelWith(lookup_, red, green, blue, colour);
}

void TDitherEngine::EndRow() {
    TurnRow();
}

void TDitherEngine::TurnRow() {
    direction_ = -direction_;
    column_ = direction_ > 0 ? 0 : width_ - 1;
}

TFloydSteinbergDitherer::TFloydSteinbergDitherer(int width, TColorLookup& lookup)
    : TDitherEngine(width, lookup), errors_(3 * (std::size_t(width) + 2), 0) {}

int TFloydSteinbergDitherer::MapPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                      TPaletteEntry& colour) {
    return MapPixelWith(lookup_, red, green, blue, colour);
}

// The shares of the last pixel that are still running go to the entry under
// it; then the row turns: a left-to-right row starts at entry 0, a
// right-to-left row at entry Width + 1.
void TFloydSteinbergDitherer::EndRow() {
    for (int ch = 0; ch < 3; ++ch) {
        errors_[3 * std::size_t(cursor_) + ch] = belowBehind_[ch];
        carry_[ch] = 0;
        below_[ch] = 0;
        belowBehind_[ch] = 0;
    }
    TurnRow();
    cursor_ = Direction() > 0 ? 0 : Width() + 1;
}

template class TDiffusionDitherer<TStuckiKernel>;
template class TDiffusionDitherer<TSierraKernel>;
template class TDiffusionDitherer<TJaJuNiKernel>;
template class TDiffusionDitherer<TBurkesKernel>;
template class TDiffusionDitherer<TSteveArcheKernel>;

std::unique_ptr<TDitherEngine> CreateDitherer(TDitherKind kind, int width, TColorLookup& lookup) {
    switch (kind) {
    case TDitherKind::dkNone:
        return std::make_unique<TDitherEngine>(width, lookup);
    case TDitherKind::dkFloydSteinberg:
        return std::make_unique<TFloydSteinbergDitherer>(width, lookup);
    case TDitherKind::dkStucki:
        return std::make_unique<TStuckiDitherer>(width, lookup);
    case TDitherKind::dkSierra:
        return std::make_unique<TSierraDitherer>(width, lookup);
    case TDitherKind::dkJaJuNi:
        return std::make_unique<TJaJuNiDitherer>(width, lookup);
    case TDitherKind::dkSteveArche:
        return std::make_unique<TSteveArcheDitherer>(width, lookup);
    case TDitherKind::dkBurkes:
        return std::make_unique<TBurkesDitherer>(width, lookup);
    }
    return nullptr;
}

} // namespace corvelane
