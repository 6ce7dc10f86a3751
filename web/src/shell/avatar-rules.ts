// Sizes of the title bar's account figure, without the DOM.

// The figure's size: its container's, or 24 × 28 when the container reports no size.
export function avatarSize(width: number, height: number): { width: number; height: number } {
  return width > 0 && height > 0 ? { width: Math.round(width), height: Math.round(height) } : { width: 24, height: 28 };
}

// The screen's pixel ratio, at most 2.
export function avatarPixelRatio(ratio: number): number {
  return Number.isFinite(ratio) && ratio > 0 ? Math.min(ratio, 2) : 1;
}

// Where a skin keeps the front of the head: the face, then the outer layer drawn over it.
export const FACE_LAYERS: readonly (readonly [number, number])[] = [[8, 8], [40, 8]];
