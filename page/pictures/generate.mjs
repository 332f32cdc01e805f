// Writes the page's three pictures into the folder given as the only argument:
//   node generate.mjs <folder>
// The output depends only on this code, so every run gives the same bytes.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { encodePng } from './Png.mjs';
import { drawBackground } from './Background.mjs';
import { drawButtonSprite } from './ButtonSprite.mjs';
import { drawKnobFilmstrip } from './KnobFilmstrip.mjs';

const folder = process.argv[2];
if (!folder) {
  console.error('usage: node generate.mjs <folder>');
  process.exit(2);
}
mkdirSync(folder, { recursive: true });
for (const [name, draw] of [
  ['background.png', drawBackground],
  ['button.png', drawButtonSprite],
  ['knob.png', drawKnobFilmstrip],
]) {
  const { width, height, rgba } = draw();
  writeFileSync(join(folder, name), encodePng(width, height, rgba));
}
