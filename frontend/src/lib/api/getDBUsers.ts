import { call } from '../bridge';

/** One account as GetDBUsers and GetInactiveDBUsers send it; names come decrypted. */
export interface DBUser {
  id: string;
  school_id: string;
  school_name: string;
  name: string;
  phone: string;
  email: string;
  role: string;
  grade: number;
  class_num: number;
  number: number;
  gender: string;
  position: string;
  student_name: string;
  is_active: boolean;
  created_at: string;
}

/** The active accounts; null when there are none. */
export const getDBUsers = () => call<DBUser[] | null>('GetDBUsers');
