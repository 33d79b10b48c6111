// How a raw log line becomes what the console and the overlay's log box show.
import type { LogFilter } from '../../lib/frame/state';

export interface Badge {
  text: string;
  /** Set for the three tags, which are coloured; symbols show as they are. */
  color?: string;
}

const TAG_BADGES: { needle: string; badge: Badge }[] = [
  { needle: 'INFO', badge: { text: '[INFO]', color: '#60a5fa' } },
  { needle: 'ERR', badge: { text: '[ERR]', color: '#fb7185' } },
  { needle: 'WARN', badge: { text: '[WARN]', color: '#fb923c' } },
];
const SYMBOLS = ['🚀', '🛑', '🧹', '🔨', '✅', '🎉'];
const TAGS = ['[INFO]', '[ERR]', '[WARN]'];

/** Indices of the lines a filter keeps; the test is on the raw line. */
export function selectLines(lines: readonly string[], filter: LogFilter): number[] {
  const needle = filter === 'error' ? 'ERR' : filter === 'warn' ? 'WARN' : '';
  const picked: number[] = [];
  lines.forEach((line, i) => {
    if (line.includes(needle)) picked.push(i);
  });
  return picked;
}

/** Each badge once, in fixed order, for every tag or symbol the raw line holds. */
export function badgesOf(line: string): Badge[] {
  const badges = TAG_BADGES.filter(({ needle }) => line.includes(needle)).map(({ badge }) => badge);
  for (const symbol of SYMBOLS) if (line.includes(symbol)) badges.push({ text: symbol });
  return badges;
}

function removeAll(text: string, marks: readonly string[]): string {
  return marks.reduce((rest, mark) => rest.split(mark).join(''), text);
}

/** The console keeps the line's own spacing; only the marks go. */
export function consoleText(line: string): string {
  return removeAll(line, [...TAGS, ...SYMBOLS]);
}

/** The overlay drops the tags and the rocket and trims both ends. */
export function overlayText(line: string): string {
  return removeAll(line, [...TAGS, '🚀']).trim();
}

const CONSOLE_WORDS = ['설치 중', '다운로드', '대기 중', '진행 중'];
const OVERLAY_WORDS = ['설치 중', '다운로드', '진행 중'];
const LATIN_WORDS = ['download', 'install', 'extract'];

function mentions(text: string, words: readonly string[]): boolean {
  const lower = text.toLowerCase();
  return words.some((word) => text.includes(word)) || LATIN_WORDS.some((word) => lower.includes(word));
}

export const inProgressInConsole = (text: string) => mentions(text, CONSOLE_WORDS);
export const inProgressInOverlay = (text: string) => mentions(text, OVERLAY_WORDS);

/** 1 to 15 dashes and a head; a full cycle every 15 ticks (2.25 s at 150 ms). */
export function progressArrow(tick: number): string {
  return '-'.repeat((tick % 15) + 1) + '>';
}
