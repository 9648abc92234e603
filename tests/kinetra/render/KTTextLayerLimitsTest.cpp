// Text layers against what a document can ask of them: texts in more faces than the drawing library keeps
// open, drawn on several bands at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kinetra/model/KTReader.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "kinetra/render/KTTextLayer.h"
#include "platform/layers/Compositor.h"
#include "platform/text/Font.h"

namespace {

// The faces scripts/setup installs, by full name: more than the ten the drawing library keeps open.
const std::vector<std::string>& installedFaces() {
    static const std::vector<std::string> faces = {
        "DejaVu Sans", "DejaVu Sans Bold", "DejaVu Sans Oblique", "DejaVu Sans Bold Oblique",
        "DejaVu Sans ExtraLight", "DejaVu Sans Condensed", "DejaVu Sans Condensed Bold",
        "DejaVu Sans Condensed Oblique", "DejaVu Sans Condensed Bold Oblique", "DejaVu Sans Mono",
        "DejaVu Sans Mono Bold", "DejaVu Sans Mono Oblique", "DejaVu Sans Mono Bold Oblique", "DejaVu Serif",
        "DejaVu Serif Bold", "DejaVu Serif Italic", "DejaVu Serif Bold Italic", "DejaVu Serif Condensed",
        "DejaVu Serif Condensed Bold", "DejaVu Serif Condensed Italic", "DejaVu Serif Condensed Bold Italic",
        "DejaVuMathTeXGyre-Regular", "DancingScript", "DancingScript-Bold"};
    return faces;
}

// Text layers one below the other down a 512-point composition, each in its own face.
std::string facesDocument(const std::vector<std::string>& faces) {
    std::string layers;
    for (size_t i = 0; i < faces.size(); ++i) {
        if (i) layers += ",";
        layers += "{\"ID\":" + std::to_string(i + 1) + ",\"p\":[{\"n\":\"n\",\"t\":15,\"v\":\"Face" + std::to_string(i) +
                  "\"},{\"n\":\"lt\",\"t\":15,\"v\":\"text\"},{\"n\":\"atg\",\"p\":[{\"n\":\"p\",\"t\":1,\"v\":[4," +
                  std::to_string(16 + i * 512 / faces.size()) + ",0]}]},{\"n\":\"tD\",\"t\":12,\"v\":{\"text\":\"" +
                  "Purrwick chases the wool ball 0123456789" + "\",\"font\":\"" + faces[i] +
                  "\",\"fontSize\":14,\"justification\":7213,\"fillColor\":[0,0,0]}}]}";
    }
    return "{\"v\":1.005,\"duration\":1,\"frameRate\":30,\"rootLayer\":{\"ID\":0,\"p\":[{\"n\":\"n\",\"t\":15,\"v\":"
           "\"Comp\"},{\"n\":\"w\",\"t\":5,\"v\":512},{\"n\":\"h\",\"t\":5,\"v\":512}],\"sL\":[" + layers + "]}}";
}

TEST(KTTextLayer, TextInMoreFacesThanStayOpenDrawsOnSeveralBands) {
    for (const std::string& face : installedFaces()) ASSERT_TRUE(platform::Font::named(face, 12)) << face;
    KTReader reader;
    auto information = reader.parseData(facesDocument(installedFaces()));
    ASSERT_TRUE(information);
    auto player = KTKinetraAnimation::create();
    player->buildWithInformation(information);
    player->setFrame(platform::Rect(0, 0, 512, 512));
    platform::Compositor compositor;
    compositor.setBandCount(4);
    for (int frame = 0; frame < 30; ++frame) {
        // A new size each frame: every band loads new glyphs from every face.
        for (size_t i = 0; i < installedFaces().size(); ++i) {
            auto text = player->getTextLayerWithName("Face" + std::to_string(i));
            ASSERT_TRUE(text && text->textDocument());
            KTTextDocument document = *text->textDocument();
            document.setFontSize(10 + frame * 0.5);
            text->setTextDocument(document);
        }
        compositor.invalidate();
        ASSERT_TRUE(compositor.render(*player, {512, 512}, 2));
    }
}

}  // namespace
