// The demo school: who is in it and what its knowledge base holds. Plain data, the same on
// every run, so that screenshots and checks can name what they expect.

export const SCHOOL = { name: '한빛초등학교', code: 'DEMO-7010001', address: '서울특별시 한빛구 배움로 12' };

const SURNAMES = ['김', '이', '박', '최', '정', '강', '조', '윤', '장', '임', '한', '오', '서', '신', '권', '황'];
const GIVEN = [
  '민준', '서연', '도윤', '하은', '시우', '지유', '주원', '서윤', '하준', '지우', '예준', '수아',
  '유준', '채원', '지호', '지민', '은우', '윤서', '선우', '다은', '건우', '예린', '현우', '소율',
];

const nameAt = (i) => SURNAMES[(i * 7) % SURNAMES.length] + GIVEN[(i * 5) % GIVEN.length];
const phoneAt = (i) => `010-${String(2000 + ((i * 37) % 7000)).padStart(4, '0')}-${String(1000 + ((i * 7919) % 9000)).padStart(4, '0')}`;

/**
 * The accounts: one administrator, teachers with classes and titles, students of every grade,
 * parents (most linked to a child, one not yet), and a few deactivated accounts of each role.
 * `key` names an account for links and authorship.
 */
export function demoUsers() {
  const users = [];
  let n = 0;
  const add = (user) => {
    const i = n++;
    users.push({
      name: nameAt(i),
      phone: phoneAt(i),
      email: null,
      grade: null,
      classNum: null,
      number: null,
      gender: null,
      position: null,
      isActive: true,
      ...user,
    });
  };

  add({ key: 'admin', role: 'admin', name: '김하늘', email: 'admin@hanbit-demo.example', position: '정보부장', grade: 0, classNum: 0 });
  const titles = ['교무부장', '연구부장', '생활부장', null, null, '과학전담', '영어전담', null];
  for (let t = 0; t < titles.length; t++) {
    const homeroom = t < 6 ? { grade: t + 1, classNum: 1 } : { grade: 0, classNum: 0 };
    add({ key: `teacher${t}`, role: 'teacher', email: `teacher${t + 1}@hanbit-demo.example`, position: titles[t], ...homeroom });
  }
  for (let s = 0; s < 24; s++) {
    add({
      key: `student${s}`,
      role: 'student',
      grade: (s % 6) + 1,
      classNum: (Math.floor(s / 6) % 2) + 1,
      number: Math.floor(s / 12) * 10 + (s % 6) + 1,
      gender: s % 2 === 0 ? 'male' : 'female',
    });
  }
  for (let p = 0; p < 10; p++) {
    add({ key: `parent${p}`, role: 'parent', email: `parent${p + 1}@mail.hanbit-demo.example` });
  }
  // Deactivated accounts: they fill the page's second tab.
  add({ key: 'former-teacher', role: 'teacher', email: 'former@hanbit-demo.example', position: '기간제', grade: 0, classNum: 0, isActive: false });
  add({ key: 'former-student0', role: 'student', grade: 6, classNum: 2, number: 30, gender: 'female', isActive: false });
  add({ key: 'former-student1', role: 'student', grade: 3, classNum: 1, number: 28, gender: 'male', isActive: false });
  add({ key: 'former-parent', role: 'parent', isActive: false });
  return users;
}

/** Parent–child links by account key; parent9 is left without a child. */
export function demoLinks() {
  const links = [];
  for (let p = 0; p < 9; p++) links.push([`parent${p}`, `student${p * 2}`]);
  links.push(['parent0', 'student1']);
  links.push(['former-parent', 'former-student0']);
  return links;
}

/** Knowledge documents of every type, each written by an account (by key) some days ago. */
export function demoDocs() {
  return [
    { type: 'file', title: '2027학년도 학사일정', file: '2027학년도_학사일정.pdf', by: 'teacher0', daysAgo: 1 },
    { type: 'file', title: '방과후학교 운영 계획', file: '방과후학교_운영계획.hwp', by: 'teacher1', daysAgo: 3 },
    { type: 'file', title: '학교폭력 예방 교육 자료', file: 'school-safety-2027.pptx', by: 'teacher2', daysAgo: 6 },
    { type: 'file', title: '급식 식단표 (3월)', file: '급식_식단표_3월.xlsx', by: 'admin', daysAgo: 9 },
    { type: 'text', title: '등교 시간 안내', body: '# 등교 시간\n\n- 1~2학년: 08:40까지\n- 3~6학년: 08:30까지\n\n늦는 경우 담임 선생님께 미리 연락해 주세요.', by: 'teacher3', daysAgo: 2 },
    { type: 'text', title: '도서관 이용 규칙', body: '# 도서관 이용\n\n1. 대출은 한 번에 3권까지입니다.\n2. 반납 기한은 2주입니다.\n3. 도서관에서는 조용히 해 주세요.', by: 'teacher4', daysAgo: 12 },
    { type: 'text', title: '현장체험학습 준비물', body: '## 준비물\n\n- 도시락과 물\n- 우비\n- 편한 신발', by: 'teacher5', daysAgo: 20 },
    { type: 'qa', title: '결석계는 어떻게 제출하나요?', body: '**Q.** 결석계는 어떻게 제출하나요?\n\n**A.** 결석 후 5일 안에 담임 선생님께 증빙 서류와 함께 제출합니다.', by: 'teacher0', daysAgo: 4 },
    { type: 'qa', title: '방과후 수업 신청 기간은 언제인가요?', body: '**Q.** 방과후 수업 신청 기간은 언제인가요?\n\n**A.** 매 학기 시작 2주 전부터 1주일 동안 신청을 받습니다.', by: 'teacher1', daysAgo: 7 },
    { type: 'qa', title: '분실물은 어디에서 찾나요?', body: '**Q.** 분실물은 어디에서 찾나요?\n\n**A.** 1층 행정실 앞 분실물 보관함을 확인해 주세요.', by: 'admin', daysAgo: 15 },
    { type: 'qa', title: '전학 절차가 궁금합니다', body: '**Q.** 전학 절차가 궁금합니다.\n\n**A.** 행정실에 재학증명서와 주민등록등본을 제출하면 됩니다.', by: 'former-teacher', daysAgo: 40 },
  ];
}

/** Announcements by account key. */
export function demoAnnouncements() {
  return [
    { title: '겨울방학 안내', content: '겨울방학은 12월 31일부터입니다.', type: 'simple', urgent: false, by: 'admin', daysAgo: 1 },
    { title: '폭설로 인한 등교 시간 조정', content: '내일은 10시까지 등교합니다.', type: 'simple', urgent: true, by: 'teacher0', daysAgo: 0 },
    { title: '학부모 상담 주간', content: '다음 주는 학부모 상담 주간입니다.', type: 'simple', urgent: false, by: 'teacher1', daysAgo: 5 },
  ];
}
