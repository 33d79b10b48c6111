import { describe, expect, it } from 'vitest';
import {
  badgesOf,
  consoleText,
  inProgressInConsole,
  inProgressInOverlay,
  overlayText,
  progressArrow,
  selectLines,
} from './logView';

const lines = [
  '09:00:00 [INFO] 서버 시작',
  '09:00:01 [ERR] 연결 실패',
  '09:00:02 [WARN] 느린 응답 [ERR] 재시도',
  '09:00:03 panic: ERROR in handler',
  '09:00:04 WARNING: disk',
  '09:00:05 plain line',
];

describe('console selection', () => {
  it.each([
    ['all', [0, 1, 2, 3, 4, 5]],
    ['error', [1, 2, 3]],
    ['warn', [2, 4]],
  ] as const)('filter %s keeps lines %j', (filter, expected) => {
    expect(selectLines(lines, filter)).toEqual(expected);
  });
});

describe('console badges and removed marks', () => {
  it.each([
    // A line holding both WARN and ERR shows both badges, in the fixed order.
    ['09:00:02 [WARN] slow [ERR] retry', ['[ERR]', '[WARN]'], '09:00:02  slow  retry'],
    // The tag and a symbol at both ends: each badge once, text without any of them.
    ['🚀 [INFO] 서버를 시작합니다 🚀', ['[INFO]', '🚀'], '  서버를 시작합니다 '],
    // "ERROR" counts as ERR; the word itself stays in the text.
    ['09:00:03 ERROR: boom', ['[ERR]'], '09:00:03 ERROR: boom'],
    ['🛑🧹🔨✅🎉 done', ['🛑', '🧹', '🔨', '✅', '🎉'], ' done'],
    ['  indented\tline  ', [], '  indented\tline  '],
  ])('%j', (line, badges, text) => {
    expect(badgesOf(line).map((b) => b.text)).toEqual(badges);
    expect(consoleText(line)).toBe(text);
  });

  it('colours the three tags', () => {
    expect(badgesOf('INFO ERR WARN').map((b) => b.color)).toEqual(['#60a5fa', '#fb7185', '#fb923c']);
  });

  it('trims the overlay text and keeps the symbols other than the rocket', () => {
    expect(overlayText('  🚀 [INFO] ✅ 빌드 완료 [WARN] ')).toBe('✅ 빌드 완료');
  });
});

describe('progress words', () => {
  it.each([
    ['Redis 설치 중...', true, true],
    ['파일 다운로드', true, true],
    ['포트 대기 중', true, false],
    ['마이그레이션 진행 중', true, true],
    ['Downloading minio', true, true],
    ['INSTALLING go', true, true],
    ['Extracting archive', true, true],
    ['listening on 127.0.0.1:5200', false, false],
  ])('%j: console %s, overlay %s', (text, inConsole, inOverlay) => {
    expect(inProgressInConsole(text)).toBe(inConsole);
    expect(inProgressInOverlay(text)).toBe(inOverlay);
  });

  it.each([
    [0, '->'],
    [14, `${'-'.repeat(15)}>`],
    [15, '->'],
    [31, '-->'],
  ])('tick %i draws %s', (tick, arrow) => {
    expect(progressArrow(tick)).toBe(arrow);
  });
});
