// One brush sprite per vertex: inVertex in backing pixels, MVP maps them to clip space.
attribute vec4 inVertex;

uniform mat4 MVP;
uniform float pointSize;

void main()
{
    gl_Position = MVP * inVertex;
    gl_PointSize = pointSize;
}
