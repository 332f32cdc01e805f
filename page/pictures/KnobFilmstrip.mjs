// The knob filmstrip: 128 frames of 256 × 256 stacked vertically. The pointer sweeps from 140° left of
// straight up (frame 0) to 140° right (frame 127); the segmented ring is lit up to the pointer.
import { Raster, rgb, mix, coverage, sdCircle, sdSegment, clamp01 } from './Raster.mjs';

export const KNOB_SIZE = 256;
export const KNOB_FRAMES = 128;
const SWEEP_DEGREES = 140;
const SEGMENTS = 29;
const SEGMENT_GAP_DEGREES = 3.2;
const RING_INNER = 96;
const RING_OUTER = 118;
const C = KNOB_SIZE / 2;

const toRadians = (degrees) => (degrees * Math.PI) / 180;

// Shading in a few flat bands, the look of a pixel-art instrument; flat areas also keep the
// 33.5-megapixel strip small (smooth gradients cost several megabytes of PNG).
const band = (t, steps) => Math.round(clamp01(t) * steps) / steps;

// Angle of a point in degrees, clockwise from straight up, in -180 … 180.
function angleOf(x, y) {
  return (Math.atan2(x - C, C - y) * 180) / Math.PI;
}

export function pointerAngle(frame) {
  return -SWEEP_DEGREES + (2 * SWEEP_DEGREES * frame) / (KNOB_FRAMES - 1);
}

function drawBody(r) {
  const shadow = rgb('#000000', 0.55);
  r.paint(0, 0, KNOB_SIZE, KNOB_SIZE, (x, y) => {
    const d = sdCircle(x, y, C + 3, C + 7, 90);
    return d < 14 ? [shadow, band((14 - d) / 22, 3) * 0.8] : null;
  });

  const rim = rgb('#0a1a20');
  r.fillShape(C - 92, C - 92, C + 92, C + 92, (x, y) => sdCircle(x, y, C, C, 92), rim);

  // A machined skirt lit from the upper left.
  const dark = rgb('#102a31');
  const light = rgb('#3d626a');
  r.fillShape(
    C - 88,
    C - 88,
    C + 88,
    C + 88,
    (x, y) => sdCircle(x, y, C, C, 88),
    (x, y) => {
      const t = band(((C - x) * 0.6 + (C - y)) / 150 + 0.5, 5);
      return mix(dark, light, t * t);
    },
  );

  // Grip notches around the skirt.
  const notch = rgb('#07161b', 0.7);
  for (let k = 0; k < 24; k++) {
    const a = (k / 24) * 2 * Math.PI;
    const ax = C + Math.cos(a) * 76;
    const ay = C + Math.sin(a) * 76;
    const bx = C + Math.cos(a) * 86;
    const by = C + Math.sin(a) * 86;
    r.fillShape(
      Math.min(ax, bx) - 4,
      Math.min(ay, by) - 4,
      Math.max(ax, bx) + 4,
      Math.max(ay, by) + 4,
      (x, y) => sdSegment(x, y, ax, ay, bx, by, 2.2),
      notch,
    );
  }

  // The cap: a shallow dome with an amber-tinted sheen.
  const capDark = rgb('#0f262d');
  const capMid = rgb('#1d4049');
  const capLight = rgb('#4a6e70');
  r.fillShape(
    C - 70,
    C - 70,
    C + 70,
    C + 70,
    (x, y) => sdCircle(x, y, C, C, 70),
    (x, y) => {
      const hx = x - (C - 26);
      const hy = y - (C - 30);
      const highlight = band(1 - Math.hypot(hx, hy) / 110, 4);
      const base = mix(capDark, capMid, band(1 - Math.hypot(x - C, y - C) / 90, 3));
      return mix(base, capLight, highlight * highlight);
    },
  );
  r.strokeShape(C - 70, C - 70, C + 70, C + 70, (x, y) => sdCircle(x, y, C, C, 70), 1.5, rgb('#081418', 0.9));
  r.strokeShape(C - 67, C - 67, C + 67, C + 67, (x, y) => sdCircle(x, y, C, C, 67), 1, rgb('#8fb0b5', 0.18));
}

// Per pixel of the ring: which segment it belongs to and how much of the pixel it covers.
function ringGeometry() {
  const segment = new Int16Array(KNOB_SIZE * KNOB_SIZE).fill(-1);
  const cover = new Float32Array(KNOB_SIZE * KNOB_SIZE);
  const span = (2 * SWEEP_DEGREES) / SEGMENTS;
  for (let y = 0; y < KNOB_SIZE; y++) {
    for (let x = 0; x < KNOB_SIZE; x++) {
      const px = x + 0.5;
      const py = y + 0.5;
      const dist = Math.hypot(px - C, py - C);
      const radial = Math.max(RING_INNER - dist, dist - RING_OUTER);
      if (radial > 1) continue;
      const a = angleOf(px, py) + SWEEP_DEGREES;
      if (a < -1 || a > 2 * SWEEP_DEGREES + 1) continue;
      const index = Math.min(SEGMENTS - 1, Math.max(0, Math.floor(a / span)));
      const within = a - index * span;
      const gapHalf = SEGMENT_GAP_DEGREES / 2;
      const degreesToPixels = (Math.PI / 180) * dist;
      const angular = Math.max(gapHalf - within, within - (span - gapHalf)) * degreesToPixels;
      const c = coverage(Math.max(radial, angular));
      if (c <= 0) continue;
      segment[y * KNOB_SIZE + x] = index;
      cover[y * KNOB_SIZE + x] = c;
    }
  }
  return { segment, cover, span };
}

function drawRing(r, geometry, litUpTo) {
  const unlit = rgb('#17333b');
  const litDeep = rgb('#c87a3c');
  const litHot = rgb('#f0c080');
  for (let i = 0; i < geometry.segment.length; i++) {
    const index = geometry.segment[i];
    if (index < 0) continue;
    const x = (i % KNOB_SIZE) + 0.5;
    const y = Math.floor(i / KNOB_SIZE) + 0.5;
    const lit = (index + 0.5) * geometry.span - SWEEP_DEGREES <= litUpTo + 1e-9;
    let colour = unlit;
    if (lit) {
      const across = clamp01((Math.hypot(x - C, y - C) - RING_INNER) / (RING_OUTER - RING_INNER));
      colour = mix(litDeep, litHot, band(1 - Math.abs(across - 0.5) * 2, 3));
    }
    r.blend(Math.floor(x), Math.floor(y), colour, geometry.cover[i]);
  }
}

function drawPointer(r, degrees) {
  const a = toRadians(degrees);
  const sx = Math.sin(a);
  const sy = -Math.cos(a);
  const ax = C + sx * 22;
  const ay = C + sy * 22;
  const bx = C + sx * 64;
  const by = C + sy * 64;
  const box = [Math.min(ax, bx) - 16, Math.min(ay, by) - 16, Math.max(ax, bx) + 16, Math.max(ay, by) + 16];
  r.paint(...box, (x, y) => {
    const d = sdSegment(x, y, ax, ay, bx, by, 10);
    return d < 8 ? [rgb('#e0a860', 0.35), band((8 - d) / 8, 2) * 0.6] : null;
  });
  r.fillShape(...box, (x, y) => sdSegment(x, y, ax, ay, bx, by, 9), rgb('#0a1a20'));
  r.fillShape(...box, (x, y) => sdSegment(x, y, ax, ay, bx, by, 6), rgb('#f0c080'));
}

export function drawKnobFilmstrip() {
  const base = new Raster(KNOB_SIZE, KNOB_SIZE);
  drawBody(base);
  const geometry = ringGeometry();
  const frame = new Raster(KNOB_SIZE, KNOB_SIZE);
  const rgba = new Uint8Array(KNOB_SIZE * KNOB_SIZE * KNOB_FRAMES * 4);
  for (let n = 0; n < KNOB_FRAMES; n++) {
    frame.copyFrom(base);
    const degrees = pointerAngle(n);
    drawRing(frame, geometry, n === 0 ? -Infinity : degrees);
    drawPointer(frame, degrees);
    frame.writeRgba(rgba, n * KNOB_SIZE);
  }
  return { width: KNOB_SIZE, height: KNOB_SIZE * KNOB_FRAMES, rgba };
}
