// The button sprite: two 256 × 256 frames stacked vertically, the released face on top and the
// pressed, lit face below. The face carries no text: the page writes the caption over it.
import { Raster, rgb, mix, coverage, sdRoundRect, clamp01 } from './Raster.mjs';

export const BUTTON_SIZE = 256;

const INSET = 14;
const RADIUS = 30;

function face(pressed) {
  const r = new Raster(BUTTON_SIZE, BUTTON_SIZE);
  const lo = INSET;
  const hi = BUTTON_SIZE - INSET;
  const shape = (x, y, grow = 0) => sdRoundRect(x, y, lo - grow, lo - grow, hi + grow, hi + grow, RADIUS + grow);

  // Outer glow when lit, a soft drop shadow when not.
  const halo = pressed ? rgb('#e0a860', 0.55) : rgb('#000000', 0.6);
  r.paint(0, 0, BUTTON_SIZE, BUTTON_SIZE, (x, y) => {
    const d = shape(x, y - (pressed ? 0 : 4));
    return d > -2 && d < INSET ? [halo, clamp01(1 - d / INSET) ** 2] : null;
  });

  // Bezel.
  r.fillShape(lo, lo, hi, hi, (x, y) => shape(x, y), rgb('#0a1a20'));

  // Face: a cool teal cap when released; a deep ember with a hot centre when pressed.
  const top = pressed ? rgb('#5a3216') : rgb('#2b515a');
  const bottom = pressed ? rgb('#2a170b') : rgb('#122b33');
  const hot = rgb('#b8662c');
  const inner = 12;
  r.fillShape(
    lo + inner,
    lo + inner,
    hi - inner,
    hi - inner,
    (x, y) => shape(x, y, -inner),
    (x, y) => {
      const t = clamp01((y - lo) / (hi - lo));
      let c = mix(top, bottom, pressed ? t : t * t);
      if (pressed) {
        const glow = clamp01(1 - Math.hypot(x - 128, y - 128) / 120);
        c = mix(c, hot, glow * glow * 0.65);
      }
      return c;
    },
  );

  // Bevel: light on the upper edge of the face, shade on the lower (inverted when pressed in).
  const bevelLight = pressed ? rgb('#000000', 0.45) : rgb('#8fb0b5', 0.45);
  const bevelShade = pressed ? rgb('#f0c080', 0.35) : rgb('#000000', 0.45);
  r.paint(lo, lo, hi, hi, (x, y) => {
    const d = shape(x, y, -inner);
    const band = coverage(Math.abs(d + 3) - 3);
    if (band <= 0) return null;
    return [y < 128 ? bevelLight : bevelShade, (band * Math.abs(y - 128)) / 128];
  });

  // Rim: dim amber when released, bright when lit.
  const rim = pressed ? rgb('#f0c080', 0.95) : rgb('#c87a3c', 0.55);
  r.strokeShape(lo, lo, hi, hi, (x, y) => shape(x, y, -4), pressed ? 4 : 3, rim);
  return r;
}

export function drawButtonSprite() {
  const rgba = new Uint8Array(BUTTON_SIZE * BUTTON_SIZE * 2 * 4);
  face(false).writeRgba(rgba, 0);
  face(true).writeRgba(rgba, BUTTON_SIZE);
  return { width: BUTTON_SIZE, height: BUTTON_SIZE * 2, rgba };
}
