#include "assets/icons/embedded_icon_picture.h"

#include <vector>

#include "assets/icons/embedded_icons.h"
#include "platform/exceptions.h"
#include "platform/icon.h"

namespace corvelane {

void LoadEmbeddedIcon(TPicture& picture, const char* name) {
    EmbeddedFile file = FindEmbeddedIcon(name);
    if (!file.data) throw EInvalidGraphic(std::string("Icône absente du programme : ") + name);
    TMemoryStream stream(std::vector<std::uint8_t>(file.data, file.data + file.size));
    auto icon = std::make_unique<TIcon>();
    // The window's buttons are 32 x 32 pictures: artwork that also holds
    // other sizes still shows its 32 x 32 entry there.
    icon->SetRequestedSize(32, 32);
    icon->LoadFromStream(stream);
    picture.SetGraphic(std::move(icon));
}

} // namespace corvelane
