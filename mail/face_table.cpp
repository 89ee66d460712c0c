// The X-Face fields of the marks, made by tools/make_face_table.py from
// the pictures in tools/faces/. Change a picture and run the tool again
// rather than editing this file.
#include "mail/face_table.h"

namespace vmrn {

extern const char* const kFaceTable[8] = {
    nullptr,
    // 1: urgent priority
    "X-Face: *J;jwBjukWo7(5Z90{6G*\\s\"9nRkx{a]i[E[bZ]V%rqY\\p[n*:d8%En2_z,0/&k3l!2jj{V\n"
    " !U;%k\\M)%$$;jG^|e/W#[J3<@QvffBq\n",
    // 2: private
    "X-Face: %F.51]wZ8vVxG>:C^rT`/-he=mU8rfmI&&l[jaD%mJFf0Pe#)r/)3BwZ&>tQCIbDpZ:~63t\n"
    " R7_x-!ftR7-+v9+G3]:e*NKjQvzV>BHM&@{Axhu~c\"rvOs|\n",
    // 3: urgent priority and private
    "X-Face: 0QS=dG'fGZ40:so!^M\\3.iYT%x1{ustU4Az\\1<f-+~|G\"]a`6R!J0}4w{N`95=`Dn{VDKF&\n"
    " {VAmqGl'W\\Cm5y=wyW`cxlS\"Epzpe+pn\"B6Kb;u<2`>R&,Tu%Oo8H=-p_ka,g\\:hVX]xa9@R5TM2%R\n"
    " *4m-SBSdP\n",
    // 4: high importance
    "X-Face: \"YNn;\"J%-aOAD<p\"q-k[wd!OO5,<U:d\"A1C2:]WOXF;P>=q,_)Z.lT&I&kAaL\\-5=/U=f>[\n"
    " EV=6Xn7g?k=+)5:}ydXus|<T(*.%QlwSV8bB.AEpWijFs%s'UWNvG>(K\n",
    // 5: urgent priority and high importance
    "X-Face: %ak2I'4g@-}!w{8T(hceUZ^^Vl=zcH`Vr^Fri<*#7X$Tl:1vdW,-`L7\"!$^d|B-L;TPws'@\n"
    " 1OJlXJOH&\\rIgDh|bg]VJVi;dxNEq#F_-*!DwR7PM,%;[]yZb:`|wMG\\e~1ltAL\"[hy~eaSe*Y]lza\n"
    " '{yD+{0'.?\n",
    // 6: private and high importance
    "X-Face: vfEJwh$A{Z;qNcdgGF3@=wT2rVQv?iZ?!/2jla]@X:jAann)l'>@-!a<4h&GH84Kp`,8v!m\n"
    " \"R*i2ekiiI%]J~agrqBlcu*za1&jGjYw7adrWS-hg9bg=K<-DQJ+hW|>r!,?}/ZDVB;a1pBSz_QRQt\n"
    " SIgtY~h{/6[W0.KJ6cAe\n",
    // 7: urgent priority, private and high importance
    "X-Face: #ZO;p~voN%6J-6'0&dyI(@ek91}w&$l1~oez)4tS]+xv8EHyuH6k7Nks|8z><,Z>ILN_Rg|\n"
    " ]]_+@4`)Q]Jx]\\Ty4vn/5'zF=,b5/s4^$<B=0,drSh8bVL94d]J&5$#QJ+Lq-d8i\\mlwc\\nw3UxLZo\n"
    " t$yVR<57{Z}-M,D1.$M'>=GUS93o*`_Nv3xvPTI6X#[U2!e!P1vA6JWinjuopw34j;\n",
};

}  // namespace vmrn
