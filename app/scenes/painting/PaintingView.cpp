/*
 * Paints finger strokes into an OpenGL ES renderbuffer that the view's layer shows, adding to what
 * is already there. The first layout builds the framebuffer, brush texture and shader program;
 * later ones fit the storage to the layer. A touch loads a brush and rebuilds the program, then
 * each move turns a segment into point sprites and presents them. Program and vertex memory are
 * shared by all canvases, so drawing and colour changes first check that the program was built in
 * this view's context.
 */
#include "app/scenes/painting/PaintingView.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "app/scenes/painting/fileUtil.h"
#include "app/scenes/painting/shaderUtil.h"
#include "app/shell/BundleResources.h"
#include "app/shell/SceneRandom.h"
#include "platform/foundation/Log.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/GLLayer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Touch.h"

using platform::Point;

namespace {

constexpr GLenum kRGBA8 = 0x8058;  // GL_RGBA8_OES
constexpr size_t kFirstVertexCapacity = 64;
constexpr GLuint kVertexAttribute = 0;

// The program record and vertex memory that every canvas shares.
struct Shared {
    PaintingView::ProgramRecord record;
    // Weak, so a closed canvas's context is not kept alive. Once it is gone lock() gives null,
    // which never equals a live canvas's context_, and the program counts as foreign.
    std::weak_ptr<platform::GLContext> programContext;  // the context the program belongs to
    std::vector<GLfloat> vertices;                      // x, y pairs
    size_t capacity = 0;
};

Shared& shared() {
    static Shared state;
    return state;
}

// ortho(0, width, 0, height, -1, 1), column-major.
std::array<GLfloat, 16> projection(GLint width, GLint height) {
    // Maps pixels counted from the bottom left to GL's -1 to 1 range: with a width of 800, x = 400
    // gives 400 · 2/800 - 1 = 0. An empty size gives a scale of 0 instead of a division by zero.
    std::array<GLfloat, 16> m{};
    m[0] = width > 0 ? 2.0f / static_cast<GLfloat>(width) : 0;
    m[5] = height > 0 ? 2.0f / static_cast<GLfloat>(height) : 0;
    m[10] = -1;
    m[12] = -1;
    m[13] = -1;
    m[15] = 1;
    return m;
}

}  // namespace

const PaintingView::ProgramRecord& PaintingView::programRecord() { return shared().record; }
size_t PaintingView::vertexCapacity() { return shared().capacity; }

std::shared_ptr<PaintingView> PaintingView::create(const platform::Rect& frame) {
    return create(frame, platform::GLContext::create());
}

// The constructor is private and called only here, so this null check is what lets every method,
// the destructor included, use context_ without a test.
std::shared_ptr<PaintingView> PaintingView::create(const platform::Rect& frame,
                                                   std::shared_ptr<platform::GLContext> context) {
    if (!context || !context->makeCurrent()) return nullptr;
    auto layer = platform::GLLayer::create();
    layer->setOpaque(false);
    // renderLineFromPoint adds sprites without redrawing older ones, so the layer has to keep its
    // pixels after a present; otherwise earlier strokes would be lost.
    layer->setRetainedBacking(true);
    std::shared_ptr<PaintingView> view(new PaintingView(std::move(layer), std::move(context)));
    view->setFrame(frame);
    view->setNeedsLayout();  // a first layout whatever the size, as a loaded view gets
    return view;
}

PaintingView::PaintingView(std::shared_ptr<platform::GLLayer> layer, std::shared_ptr<platform::GLContext> context)
    : View(std::move(layer)), context_(std::move(context)) {
    contentScale_ = platform::Screen::mainScreen().scale();
    // The layer gets the same scale that renderLineFromPoint multiplies points by. If the two
    // differed, strokes would land away from the finger.
    this->layer()->setContentsScale(contentScale_);
}

// GL names mean something only in the context that made them, so the deletes run with it current.
// The shared program is left alone; its record notices through the weak programContext when the
// context goes.
PaintingView::~PaintingView() {
    context_->withCurrent([this] {
        if (viewFramebuffer_) glDeleteFramebuffers(1, &viewFramebuffer_);
        if (viewRenderbuffer_) glDeleteRenderbuffers(1, &viewRenderbuffer_);
        if (depthRenderbuffer_) glDeleteRenderbuffers(1, &depthRenderbuffer_);
        if (brushTexture_.id) glDeleteTextures(1, &brushTexture_.id);
        if (vboId_) glDeleteBuffers(1, &vboId_);
    });
    viewFramebuffer_ = viewRenderbuffer_ = depthRenderbuffer_ = brushTexture_.id = vboId_ = 0;
    if (context_->isCurrent()) platform::GLContext::clearCurrent();
}

std::shared_ptr<platform::GLLayer> PaintingView::glLayer() const {
    return std::static_pointer_cast<platform::GLLayer>(layer());
}

void PaintingView::layoutSubviews() {
    if (!context_->makeCurrent()) return;
    if (!initialized_)
        initialized_ = initGL();
    else
        resizeFromLayer(*glLayer());
    if (needsErase_) {
        erase();
        needsErase_ = false;
    }
}

// Gives the renderbuffer storage sized by the layer and reads that size back in pixels. The
// completeness check looks at whichever framebuffer is bound, so both callers bind
// viewFramebuffer_ first.
bool PaintingView::attachStorage() {
    glBindRenderbuffer(GL_RENDERBUFFER, viewRenderbuffer_);
    context_->renderbufferStorage(GL_RENDERBUFFER, glLayer());
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &backingWidth_);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &backingHeight_);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

bool PaintingView::initGL() {
    isPaw_ = true;
    // A retried set-up reuses the names of the failed one.
    if (!viewFramebuffer_) glGenFramebuffers(1, &viewFramebuffer_);
    if (!viewRenderbuffer_) glGenRenderbuffers(1, &viewRenderbuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, viewFramebuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, viewRenderbuffer_);
    const bool complete = [&] {
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, viewRenderbuffer_);
        return attachStorage();
    }();
    if (!complete) {
        platform::log("failed to make complete framebuffer object %x", glCheckFramebufferStatus(GL_FRAMEBUFFER));
        return false;
    }
    glViewport(0, 0, backingWidth_, backingHeight_);
    if (!vboId_) glGenBuffers(1, &vboId_);
    // Loaded after the storage and before setupShaders, which puts the backing size into the
    // projection and the brush width into the point size.
    brushTexture_ = textureFromName(kBrushImage);
    setupShaders();
    glEnable(GL_BLEND);
    // textureFromName uploads premultiplied bytes, so the source factor is ONE; GL_SRC_ALPHA would
    // apply the alpha a second time.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return true;
}

bool PaintingView::resizeFromLayer(platform::GLLayer&) {
    glBindFramebuffer(GL_FRAMEBUFFER, viewFramebuffer_);
    if (!attachStorage()) {
        platform::log("Failed to make complete framebuffer objectz %x", glCheckFramebufferStatus(GL_FRAMEBUFFER));
        return false;
    }
    const auto mvp = projection(backingWidth_, backingHeight_);
    const auto& record = shared().record;
    glUseProgram(record.program);
    if (record.program) glUniformMatrix4fv(record.uniforms[kUniformMVP], 1, GL_FALSE, mvp.data());
    glViewport(0, 0, backingWidth_, backingHeight_);
    return true;
}

// Needs a current context, and runs again for each brush because the point size uniform depends on
// the brush width.
void PaintingView::setupShaders() {
    Shared& state = shared();
    ProgramRecord& record = state.record;
    std::unique_ptr<char[]> texts[2];
    const std::string* names[2] = {&record.vertexShader, &record.fragmentShader};
    for (int i = 0; i < 2; ++i) {
        const auto path = bundleResourcePath(names[i]->c_str());
        if (path) texts[i] = readWholeFile(path->c_str());
        if (!texts[i]) {
            // The program needs both texts: without one no program is built and strokes draw nothing.
            platform::log("Cannot read the shader %s", names[i]->c_str());
            return;
        }
    }
    const bool hasVertexAttribute = std::strstr(texts[0].get(), "inVertex") != nullptr;
    const GLchar* attributeNames[] = {"inVertex"};
    const GLint attributeLocations[] = {static_cast<GLint>(kVertexAttribute)};
    const GLchar* uniformNames[kUniformCount] = {"MVP", "pointSize", "vertexColor", "texture"};
    GLuint built = 0;
    const GLint status = createShaderProgram(texts[0].get(), texts[1].get(), hasVertexAttribute ? 1 : 0, attributeNames,
                                             attributeLocations, kUniformCount, uniformNames, record.uniforms, &built);
    if (status != 0) {
        // The program this one replaces goes, unless it belongs to another (or a vanished) context.
        if (record.program && record.program != built && state.programContext.lock() == context_)
            glDeleteProgram(record.program);
        record.program = built;
        state.programContext = context_;
    }
    if (record.program && state.programContext.lock() == context_) {
        glUseProgram(record.program);
        glUniform1i(record.uniforms[kUniformTexture], 0);
        const auto mvp = projection(backingWidth_, backingHeight_);
        glUniformMatrix4fv(record.uniforms[kUniformMVP], 1, GL_FALSE, mvp.data());
        glUniform1f(record.uniforms[kUniformPointSize], static_cast<GLfloat>(brushTexture_.width / 2));
        glUniform4fv(record.uniforms[kUniformVertexColor], 1, brushColor_.data());
    }
    logGLError("PaintingView", 269);
}

// An image that cannot be loaded gives id 0 and width 0, which renderLineFromPoint takes as no
// brush. The new texture stays bound, and drawing samples it without binding it again.
PaintingView::BrushTexture PaintingView::textureFromName(const std::string& name) {
    auto image = BundleResources::imageNamed(name);
    if (!image) return {};
    const int w = image->width(), h = image->height();
    // Premultiplied RGBA bytes, top row first, as the texture's rows.
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The pixel word holds alpha in the top byte, then red, green and blue, while GL wants
            // red first: 0x80402010 becomes the bytes 40 20 10 80.
            const uint32_t p = image->pixelARGB(x, y);
            uint8_t* out = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            out[0] = static_cast<uint8_t>(p >> 16);
            out[1] = static_cast<uint8_t>(p >> 8);
            out[2] = static_cast<uint8_t>(p);
            out[3] = static_cast<uint8_t>(p >> 24);
        }
    BrushTexture texture;
    glGenTextures(1, &texture.id);
    glBindTexture(GL_TEXTURE_2D, texture.id);
    // GL's default minifying filter needs mipmaps, and only level 0 is uploaded; without this the
    // texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    const double nativeScale = platform::Screen::mainScreen().nativeScale();
    texture.width = static_cast<GLint>(w / nativeScale);
    texture.height = static_cast<GLint>(h / nativeScale);
    return texture;
}

void PaintingView::deleteBrushTexture() {
    if (brushTexture_.id) {
        glDeleteTextures(1, &brushTexture_.id);
        // Set to 0 so that the destructor or a second call does not delete the name again, after
        // GL may have given it to another texture.
        brushTexture_.id = 0;
    }
}

void PaintingView::setTexture(const std::string& name) {
    if (!context_->makeCurrent()) return;
    deleteBrushTexture();
    brushTexture_ = textureFromName(name);
    setupShaders();
}

void PaintingView::present() {
    glBindRenderbuffer(GL_RENDERBUFFER, viewRenderbuffer_);
    context_->presentRenderbuffer(GL_RENDERBUFFER);
}

void PaintingView::erase() {
    if (!context_->makeCurrent()) return;
    glBindFramebuffer(GL_FRAMEBUFFER, viewFramebuffer_);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    present();
}

void PaintingView::renderLineFromPoint(Point start, Point end) {
    if (!context_->makeCurrent()) return;
    glBindFramebuffer(GL_FRAMEBUFFER, viewFramebuffer_);
    const double scale = contentScale_;
    const double ax = start.x * scale, ay = start.y * scale;
    const double dx = end.x * scale - ax, dy = end.y * scale - ay;
    const float length = std::sqrt(static_cast<float>(dx * dx + dy * dy));
    // At least one sprite, so a segment of length 0, which is how a tap arrives, leaves a dot. At
    // scale 2, a move from (10, 10) to (20, 10) is 20 pixels long and gets ceil(20 / 3) = 7
    // sprites.
    const size_t count = std::max<size_t>(static_cast<size_t>(std::ceil(length / 3.0f)), 1);
    Shared& state = shared();
    if (state.capacity == 0) {
        state.capacity = kFirstVertexCapacity;
        state.vertices.resize(state.capacity * 2);
    }
    for (size_t i = 0; i < count; ++i) {
        // Grows when the next index would not fit: at i = 64 the capacity becomes 128 vertices, or
        // 256 floats. resize keeps what is written but may move it, so data() is taken only after
        // the loop.
        if (i == state.capacity) {
            state.capacity = 2 * i;
            state.vertices.resize(state.capacity * 2);
        }
        state.vertices[2 * i] = static_cast<GLfloat>(ax + dx * static_cast<double>(i) / static_cast<double>(count));
        state.vertices[2 * i + 1] = static_cast<GLfloat>(ay + dy * static_cast<double>(i) / static_cast<double>(count));
    }
    glBindBuffer(GL_ARRAY_BUFFER, vboId_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * 2 * sizeof(GLfloat)), state.vertices.data(),
                 GL_DYNAMIC_DRAW);
    glEnableVertexAttribArray(kVertexAttribute);
    glVertexAttribPointer(kVertexAttribute, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    const GLuint program = state.programContext.lock() == context_ ? state.record.program : 0;
    // Without a brush the point size is 0: nothing to draw (GL would still raster one-pixel points).
    const bool hasBrush = brushTexture_.id != 0 && brushTexture_.width / 2 > 0;
    if (program && hasBrush) {
        glUseProgram(program);
        glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(count));
    }
    present();
}

void PaintingView::setBrushColorWithRed(double red, double green, double blue, double alpha) {
    // Stored even when GL is not ready yet; setupShaders sends the stored colour, so one set
    // before the first layout still takes effect.
    brushColor_ = {static_cast<GLfloat>(red), static_cast<GLfloat>(green), static_cast<GLfloat>(blue),
                   static_cast<GLfloat>(alpha)};
    if (!initialized_ || !context_->makeCurrent()) return;
    const Shared& state = shared();
    if (!state.record.program || state.programContext.lock() != context_) return;
    glUseProgram(state.record.program);
    glUniform4fv(state.record.uniforms[kUniformVertexColor], 1, brushColor_.data());
}

// --- touches ---

Point PaintingView::touchPoint(const platform::TouchSet& touches, bool previous) const {
    // The first touch that is not null decides; further fingers are ignored. y is flipped because
    // views count from the top and the projection from the bottom: in a view 527 high, 100 becomes
    // 427.
    for (const auto& touch : touches) {
        if (!touch) continue;
        const Point p = previous ? touch->previousLocationInView(this) : touch->locationInView(this);
        return {p.x, bounds().height() - p.y};
    }
    return {};
}

void PaintingView::touchesBegan(const platform::TouchSet& touches, const platform::Event&) {
    if (touches.empty()) return;
    if (isPaw_) {
        const int draw = SceneRandom::randomNumberBetween(1, 3);
        setTexture(kPawStencils[static_cast<size_t>(draw - 1)]);
    } else {
        setTexture(kBrushImage);
    }
    if (auto d = delegate()) d->playTheSound(isPaw_);
    // Marks a stroke with nothing drawn yet. The first move, or an end without a move, clears it,
    // so the starting dot is drawn once.
    firstTouch_ = true;
    location_ = touchPoint(touches, false);
}

void PaintingView::touchesMoved(const platform::TouchSet& touches, const platform::Event&) {
    if (touches.empty()) return;
    if (firstTouch_) {
        // location_ still holds the down point, and the previous position of the first move is
        // that same point, so the segment has length 0 and leaves one dot.
        firstTouch_ = false;
        previousLocation_ = touchPoint(touches, true);
    } else {
        location_ = touchPoint(touches, false);
        previousLocation_ = touchPoint(touches, true);
    }
    renderLineFromPoint(previousLocation_, location_);
}

void PaintingView::touchesEnded(const platform::TouchSet& touches, const platform::Event&) {
    // After a move firstTouch_ is false and the stroke is already on the paper, so there is
    // nothing left to draw.
    if (!firstTouch_ || touches.empty()) return;
    firstTouch_ = false;
    previousLocation_ = touchPoint(touches, true);
    renderLineFromPoint(previousLocation_, location_);
}

void PaintingView::touchesCancelled(const platform::TouchSet& touches, const platform::Event& event) {
    touchesEnded(touches, event);
}
