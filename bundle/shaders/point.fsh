// The brush texture (premultiplied) in the brush colour, premultiplied for the ONE, ONE_MINUS_SRC_ALPHA blend.
precision mediump float;

uniform vec4 vertexColor;
uniform sampler2D texture;

void main()
{
    vec4 color = vec4(vertexColor.rgb * vertexColor.a, vertexColor.a);
    gl_FragColor = color * texture2D(texture, gl_PointCoord);
}
