// What the users page makes of the two account lists: the search input's completion,
// the filters, the pages, and the texts of each row. Free of React so tables can test it.
import type { DBUser } from '../../lib/api';

export type SearchField = 'name' | 'email' | 'phone';
export type UserTab = 'active' | 'inactive';

export const PAGE_SIZE = 20;

export interface UserFilter {
  search: string;
  field: SearchField;
  /** '' for every role. */
  role: string;
  /** The number inputs' texts; '' for no filter. */
  grade: string;
  classNum: string;
}

const digits = (text: string) => text.replace(/\D/g, '');

/** The phone search as typed, rebuilt into 010-1234-5678 form; digits past eleven drop. */
export function phoneInput(typed: string): string {
  const d = digits(typed);
  if (d.length <= 3) return d;
  if (d.length <= 7) return `${d.slice(0, 3)}-${d.slice(3)}`;
  return `${d.slice(0, 3)}-${d.slice(3, 7)}-${d.slice(7, 11)}`;
}

/** The mail search as typed: the first letters get an "@" behind them, so the next ones land after it. */
export function emailInput(current: string, typed: string): string {
  if (typed.length > current.length && typed !== '' && !typed.includes('@')) return `${typed}@`;
  return typed;
}

/** The mail search when its input loses focus. */
export function emailBlur(text: string): string {
  return text !== '' && !text.includes('@') ? `${text}@` : text;
}

/** The search text after the user typed into the input of the given field. */
export function searchInput(field: SearchField, current: string, typed: string): string {
  if (field === 'phone') return phoneInput(typed);
  if (field === 'email') return emailInput(current, typed);
  return typed;
}

function matchesSearch(user: DBUser, field: SearchField, search: string): boolean {
  const text = search.toLowerCase();
  if (field === 'name') return user.name.toLowerCase().includes(text);
  if (field === 'email') {
    const needle = text.includes('@') ? text : `${text}@`;
    return user.email !== '' && user.email.toLowerCase().includes(needle);
  }
  return digits(user.phone).includes(digits(search));
}

/** A search text decides alone; only without one do role, grade and class narrow the list. */
export function filterUsers(users: readonly DBUser[], filter: UserFilter): DBUser[] {
  if (filter.search !== '') return users.filter((user) => matchesSearch(user, filter.field, filter.search));
  return users.filter(
    (user) =>
      (filter.role === '' || user.role === filter.role) &&
      (filter.grade === '' || Number(filter.grade) === user.grade) &&
      (filter.classNum === '' || Number(filter.classNum) === user.class_num),
  );
}

export function pageCount(count: number, size = PAGE_SIZE): number {
  return Math.max(1, Math.ceil(count / size));
}

/** The page to show: a list that shrank under the current page shows its last one instead of nothing. */
export function clampPage(page: number, pages: number): number {
  return Math.min(Math.max(1, page), Math.max(1, pages));
}

export function pageOf<T>(items: readonly T[], page: number, size = PAGE_SIZE): T[] {
  return items.slice((page - 1) * size, page * size);
}

const ROLE_LABELS: Record<string, string> = { admin: '관리자', teacher: '교사', student: '학생', parent: '학부모' };

export function roleLabel(role: string): string {
  return ROLE_LABELS[role] ?? role;
}

export type RoleTint = 'purple' | 'indigo' | 'amber' | 'emerald';

export function roleTint(role: string): RoleTint {
  if (role === 'admin') return 'purple';
  if (role === 'teacher') return 'indigo';
  if (role === 'parent') return 'amber';
  return 'emerald';
}

/** "남" or "여" for the usual spellings, '' for none, else the stored text itself. */
export function genderLabel(gender: string): string {
  const g = gender.toLowerCase();
  if (g === 'm' || g === 'male' || g === '남자') return '남';
  if (g === 'f' || g === 'female' || g === '여자') return '여';
  return gender;
}

/** The details cell: where a student or a parent's child sits, or a staff member's class and title. */
export function detailText(user: DBUser): string {
  const seat = `${user.grade}학년 ${user.class_num}반 ${user.number}번`;
  if (user.role === 'student') {
    if (user.grade === 0) return '-';
    const label = genderLabel(user.gender);
    return label === '' ? seat : `${seat} (${label})`;
  }
  if (user.role === 'parent') {
    if (user.grade === 0) return '-';
    return `${seat} (${user.student_name || '자녀 미연동'})`;
  }
  const klass = user.grade !== 0 ? `${user.grade}학년 ${user.class_num}반 ` : '';
  const title = user.position !== '' ? `[${user.position}]` : '';
  const text = `${klass}${title}`.trim();
  return text === '' ? '-' : text;
}

/** A list answer as the page keeps it: null means none. */
export const listOf = <T>(answer: T[] | null | undefined): T[] => answer ?? [];

/** True when a fresh answer would change nothing on screen. */
export const sameList = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);
