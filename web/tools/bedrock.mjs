// The 24 × 24 frame pictures of controls, panels and inputs: ten frames, each square and rounded
// ("-round"), drawn in four colours: outline, face, a 2-pixel band along the top and left and a
// 2-pixel band along the right and bottom, inside the outline.

export const FRAMES = [
  // name, outline, face, top and left band, right and bottom band
  ['classic', '#373737', '#d8d8d8', '#ffffff', '#969696'],
  ['dark', '#0b0910', '#332c42', '#564965', '#18131f'],
  ['hover', '#251136', '#9228ef', '#cc91ff', '#5f1199'],
  ['selected', '#251136', '#7900df', '#ba69ff', '#480084'],
  ['tile-selected', '#17101c', '#362342', '#68467b', '#25162e'],
  ['launching', '#420f17', '#b71e32', '#f16c79', '#780d20'],
  ['panel-classic', '#454545', '#d0d0d0', '#eeeeee', '#aaaaaa'],
  ['panel-dark', '#0b0910', '#211d2b', '#393344', '#14111c'],
  ['input-classic', '#454545', '#ededed', '#969696', '#ffffff'],
  ['input-dark', '#0b0910', '#120f18', '#08060d', '#393040'],
];

const polygon = (points) => 'M' + points.map(([x, y]) => `${x} ${y}`).join('L') + 'Z';
const rect = (x0, y0, x1, y1) => polygon([[x0, y0], [x1, y0], [x1, y1], [x0, y1]]);

const SQUARE = {
  outline: rect(0, 0, 24, 24),
  face: rect(2, 2, 22, 22),
  light: rect(2, 2, 22, 4) + rect(2, 4, 4, 22),
  shade: rect(20, 4, 22, 22) + rect(4, 20, 20, 22),
};

const ROUND = {
  outline: polygon([[4, 0], [20, 0], [20, 2], [22, 2], [22, 4], [24, 4], [24, 20], [22, 20], [22, 22], [20, 22],
    [20, 24], [4, 24], [4, 22], [2, 22], [2, 20], [0, 20], [0, 4], [2, 4], [2, 2], [4, 2]]),
  face: polygon([[4, 2], [20, 2], [20, 4], [22, 4], [22, 20], [20, 20], [20, 22], [4, 22], [4, 20], [2, 20],
    [2, 4], [4, 4]]),
  light: rect(4, 2, 20, 4) + rect(2, 4, 4, 20),
  shade: rect(20, 4, 22, 20) + rect(4, 20, 20, 22),
};

function frameSvg(shape, [, outline, face, light, shade]) {
  const part = (d, fill) => `<path fill="${fill}" d="${d}"/>`;
  return '<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" ' +
    'shape-rendering="crispEdges">' + part(shape.outline, outline) + part(shape.face, face) +
    part(shape.light, light) + part(shape.shade, shade) + '</svg>\n';
}

// [file name, SVG text] for all twenty frames.
export function bedrockFrames() {
  return FRAMES.flatMap((frame) => [
    [`${frame[0]}.svg`, frameSvg(SQUARE, frame)],
    [`${frame[0]}-round.svg`, frameSvg(ROUND, frame)],
  ]);
}
