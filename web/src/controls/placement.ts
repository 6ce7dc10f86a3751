// Where an anchored popover goes inside the window.

export interface Rect {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

export interface PlacementRequest {
  anchor: Rect;
  width: number;
  contentHeight: number;
  maxHeight?: number | undefined;
  preferred: 'down' | 'up';
  align: 'end' | 'start';
  windowWidth: number;
  windowHeight: number;
}

export interface Placement {
  width: number;
  maxHeight: number;
  left: number;
  direction: 'down' | 'up';
  top?: number;
  bottom?: number;
}

export function placeAnchoredPopover(r: PlacementRequest): Placement {
  const width = Math.max(0, Math.min(r.width, r.windowWidth - 24));
  let wanted = r.contentHeight + 12;
  if (r.maxHeight !== undefined) wanted = Math.min(wanted, r.maxHeight);
  const room = {
    up: Math.max(0, r.anchor.top - 20),
    down: Math.max(0, r.windowHeight - r.anchor.bottom - 20),
  };
  const other = r.preferred === 'down' ? 'up' : 'down';
  const keep = room[r.preferred] >= wanted || room[r.preferred] >= room[other];
  const direction = keep ? r.preferred : other;
  let maxHeight = room[direction];
  if (r.maxHeight !== undefined) maxHeight = Math.min(maxHeight, r.maxHeight);
  const preferredLeft = r.align === 'end' ? r.anchor.right - width : r.anchor.left;
  const left = Math.max(12, Math.min(r.windowWidth - width - 12, preferredLeft));
  const placement: Placement = { width, maxHeight, left, direction };
  if (direction === 'down') placement.top = r.anchor.bottom + 8;
  else placement.bottom = r.windowHeight - r.anchor.top + 8;
  return placement;
}
