// The parts of three.js the cosmetics use, from the viewer's own copy, loaded on first use.
export {
  AdditiveBlending, CanvasTexture, Color, CustomBlending, DoubleSide, EqualDepth, Group, LinearMipmapLinearFilter, Mesh,
  MeshBasicMaterial, NearestFilter, OneFactor, PlaneGeometry, RepeatWrapping, SrcColorFactor, Texture, ZeroFactor,
} from 'three';
