import { describe, expect, it } from 'vitest';
import type { DBUser } from '../../lib/api';
import {
  detailText,
  emailBlur,
  filterUsers,
  genderLabel,
  clampPage,
  pageCount,
  pageOf,
  phoneInput,
  roleLabel,
  roleTint,
  searchInput,
  type UserFilter,
} from './userView';

function user(fields: Partial<DBUser>): DBUser {
  return {
    id: 'u',
    school_id: '',
    school_name: '',
    name: '',
    phone: '',
    email: '',
    role: 'student',
    grade: 0,
    class_num: 0,
    number: 0,
    gender: '',
    position: '',
    student_name: '',
    is_active: true,
    created_at: '',
    ...fields,
  };
}

const NONE: UserFilter = { search: '', field: 'name', role: '', grade: '', classNum: '' };

describe('search input', () => {
  it.each([
    ['email', '', 'k', 'k@'],
    ['email', 'k@', 'k@n', 'k@n'],
    ['email', 'k@', 'k', 'k'], // erasing the "@" does not bring it back
    ['email', '', '', ''],
    ['phone', '', '010', '010'],
    ['phone', '010', '0101', '010-1'],
    ['phone', '', '0101234', '010-1234'],
    ['phone', '', '01012345', '010-1234-5'],
    ['phone', '', '010123456789', '010-1234-5678'],
    ['phone', '', '010-12a34', '010-1234'],
    ['name', '', 'Kim', 'Kim'],
  ] as const)('%s: %j then %j shows %j', (field, current, typed, shown) => {
    expect(searchInput(field, current, typed)).toBe(shown);
  });

  it.each([
    ['kim', 'kim@'],
    ['kim@x', 'kim@x'],
    ['', ''],
  ])('leaving the mail search with %j gives %j', (text, shown) => {
    expect(emailBlur(text)).toBe(shown);
  });

  it('typing k then n in the mail search puts n after the @', () => {
    let text = searchInput('email', '', 'k');
    text = searchInput('email', text, `${text}n`);
    expect(text).toBe('k@n');
  });

  it('keeps phone digits beyond eleven out', () => {
    expect(phoneInput('010123456789')).toBe('010-1234-5678');
  });
});

describe('filterUsers', () => {
  const people = [
    user({ id: 'a', name: '김민준', email: 'kim@school.kr', phone: '01012345678', role: 'student', grade: 1, class_num: 2 }),
    user({ id: 'b', name: '김민준', email: '', phone: '010-1234-5678', role: 'teacher', grade: 0 }),
    user({ id: 'c', name: 'Lee Ann', email: 'LEE@school.kr', phone: '010-9999-0000', role: 'student', grade: 2, class_num: 2 }),
    user({ id: 'd', name: '박서연', email: 'park@ok.kr', phone: '01055556666', role: 'parent', grade: 1, class_num: 3 }),
  ];
  const ids = (filter: Partial<UserFilter>) => filterUsers(people, { ...NONE, ...filter }).map((u) => u.id);

  it.each<[string, Partial<UserFilter>, string[]]>([
    ['nothing set', {}, ['a', 'b', 'c', 'd']],
    ['name, any case', { search: 'lee a' }, ['c']],
    ['phone in both stored forms', { field: 'phone', search: '010-1234-5678' }, ['a', 'b']],
    ['phone prefix', { field: 'phone', search: '010-5555' }, ['d']],
    ['mail needs the @ after the text', { field: 'email', search: 'kim' }, ['a']],
    ['mail, any case', { field: 'email', search: 'lee@' }, ['c']],
    ['mail never matches an empty address', { field: 'email', search: '@' }, ['a', 'c', 'd']],
    ['role', { role: 'student' }, ['a', 'c']],
    ['grade', { grade: '1' }, ['a', 'd']],
    ['grade and class', { grade: '1', classNum: '3' }, ['d']],
    ['class across grades', { classNum: '2' }, ['a', 'c']],
    ['a search overrides the role filter', { role: 'student', search: '김민준' }, ['a', 'b']],
    ['a search overrides grade and class', { grade: '6', classNum: '20', search: '박' }, ['d']],
  ])('%s', (_, filter, expected) => {
    expect(ids(filter)).toEqual(expected);
  });
});

describe('paging', () => {
  it.each([
    [0, 1],
    [1, 1],
    [20, 1],
    [21, 2],
    [41, 3],
  ])('%i users make %i pages', (count, pages) => {
    expect(pageCount(count)).toBe(pages);
  });

  it.each([
    [1, 1, 1],
    [2, 3, 2],
    [3, 2, 2], // the only row of page 3 went: page 2 instead of an empty table
    [5, 1, 1],
    [0, 4, 1],
  ])('page %i of %i pages shows page %i', (page, pages, shown) => {
    expect(clampPage(page, pages)).toBe(shown);
  });

  it('shows the rows of the chosen page', () => {
    const items = Array.from({ length: 41 }, (_, i) => i);
    expect(pageOf(items, 3)).toEqual([40]);
    expect(pageOf(items, 2)).toHaveLength(20);
  });
});

describe('row texts', () => {
  it.each<[string, Partial<DBUser>, string]>([
    ['student with seat and gender', { role: 'student', grade: 3, class_num: 2, number: 15, gender: 'F' }, '3학년 2반 15번 (여)'],
    ['student, other gender text', { role: 'student', grade: 3, class_num: 2, number: 15, gender: '기타' }, '3학년 2반 15번 (기타)'],
    ['student without gender', { role: 'student', grade: 1, class_num: 1, number: 0 }, '1학년 1반 0번'],
    ['student without grade', { role: 'student', grade: 0, class_num: 4, number: 2, gender: 'm' }, '-'],
    ['parent with child', { role: 'parent', grade: 2, class_num: 5, number: 7, student_name: '이하은' }, '2학년 5반 7번 (이하은)'],
    ['parent whose child has no name', { role: 'parent', grade: 2, class_num: 5, number: 7 }, '2학년 5반 7번 (자녀 미연동)'],
    ['parent without child', { role: 'parent', grade: 0 }, '-'],
    ['principal without class', { role: 'teacher', grade: 0, position: '교장' }, '[교장]'],
    ['homeroom teacher', { role: 'teacher', grade: 3, class_num: 1 }, '3학년 1반'],
    ['homeroom head teacher', { role: 'teacher', grade: 3, class_num: 1, position: '부장교사' }, '3학년 1반 [부장교사]'],
    ['teacher with neither', { role: 'teacher' }, '-'],
    ['admin', { role: 'admin' }, '-'],
  ])('%s', (_, fields, text) => {
    expect(detailText(user(fields))).toBe(text);
  });

  it.each([
    ['m', '남'],
    ['Male', '남'],
    ['남자', '남'],
    ['F', '여'],
    ['female', '여'],
    ['여자', '여'],
    ['', ''],
    ['기타', '기타'],
  ])('gender %j reads %j', (gender, label) => {
    expect(genderLabel(gender)).toBe(label);
  });

  it.each([
    ['admin', '관리자', 'purple'],
    ['teacher', '교사', 'indigo'],
    ['student', '학생', 'emerald'],
    ['parent', '학부모', 'amber'],
    ['staff', 'staff', 'emerald'],
  ])('role %s shows %s in %s', (role, label, tint) => {
    expect(roleLabel(role)).toBe(label);
    expect(roleTint(role)).toBe(tint);
  });
});
